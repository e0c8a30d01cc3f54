# The web page, built by the native build: Allegro 4.4 from its own C source (scripts/setup.sh
# --web fetches the source of the very Allegro the native build links, from Debian's source
# package) and the page's own project in this folder, both with emscripten; the native build's
# quillor.dat goes beside them. The page is the folder ${QUILLOR_WEB_SITE}; any static server
# serves it.
include(ExternalProject)

set(QUILLOR_ALLEGRO_SOURCE "${PROJECT_SOURCE_DIR}/deps/allegro4.4" CACHE PATH
    "Allegro 4.4's source, which the web build compiles with emscripten")
if(NOT EXISTS "${QUILLOR_ALLEGRO_SOURCE}/src/allegro.c")
  message(FATAL_ERROR "The web page needs Allegro 4.4's source in ${QUILLOR_ALLEGRO_SOURCE}: "
                      "bash scripts/setup.sh --web fetches it (or configure with -DQUILLOR_WEB=OFF)")
endif()
find_program(QUILLOR_EMCMAKE emcmake)
if(NOT QUILLOR_EMCMAKE)
  message(FATAL_ERROR "The web page needs emscripten: bash scripts/setup.sh --web installs it "
                      "(or configure with -DQUILLOR_WEB=OFF)")
endif()
# Debian's emscripten runs its optimiser on node, which finds Debian's node-acorn only here.
set(QUILLOR_NODE_PATH "/usr/share/nodejs" CACHE PATH "Where emscripten's node finds Debian's JavaScript modules")

set(web_build "${CMAKE_BINARY_DIR}/web")
set(QUILLOR_WEB_SITE "${web_build}/site")
set(with_node_path ${CMAKE_COMMAND} -E env NODE_PATH=${QUILLOR_NODE_PATH})
include(ProcessorCount)
ProcessorCount(web_jobs)
if(web_jobs EQUAL 0)
  set(web_jobs 1)
endif()

# Allegro's own build, static, with no driver at all: the page needs its bitmaps, drawing,
# palettes, packfiles and datafiles, and brings its own screen, keys and sound. Emscripten has no
# librt; its libc holds what Allegro's build would link from there.
ExternalProject_Add(allegro_web
  SOURCE_DIR "${QUILLOR_ALLEGRO_SOURCE}"
  BINARY_DIR "${web_build}/allegro-build"
  INSTALL_DIR "${web_build}/allegro"
  CONFIGURE_COMMAND ${with_node_path} ${QUILLOR_EMCMAKE} ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> -Wno-dev
                    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR> -DSHARED=OFF -DWANT_MODULES=OFF
                    -DWANT_OSS=OFF -DWANT_ALSA=OFF -DWANT_JACK=OFF -DWANT_SGIAUDIO=OFF -DWANT_X11=OFF
                    -DWANT_ALLEGROGL=OFF -DWANT_LOADPNG=OFF -DWANT_LOGG=OFF -DWANT_JPGALLEG=OFF
                    -DWANT_EXAMPLES=OFF -DWANT_TOOLS=OFF -DWANT_TESTS=OFF -DWANT_DOCS=OFF -DRT_LIBRARY=c
  BUILD_COMMAND ${with_node_path} ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel ${web_jobs}
  INSTALL_COMMAND ${with_node_path} ${CMAKE_COMMAND} --install <BINARY_DIR>)

# The page's own project builds on every build of this one, which then sees its sources change.
ExternalProject_Add(quillor_web
  SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}"
  BINARY_DIR "${web_build}/page-build"
  CONFIGURE_COMMAND ${with_node_path} ${QUILLOR_EMCMAKE} ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR>
                    -DCMAKE_BUILD_TYPE=Release -DQUILLOR_WEB_ALLEGRO=${web_build}/allegro
                    -DQUILLOR_DAT_PASSWORD=${QUILLOR_DAT_PASSWORD} -DQUILLOR_DATA_FILE=${CMAKE_BINARY_DIR}/quillor.dat
                    -DQUILLOR_WEB_SITE=${QUILLOR_WEB_SITE}
  BUILD_COMMAND ${with_node_path} ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel ${web_jobs}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  DEPENDS allegro_web quillor_dat)
