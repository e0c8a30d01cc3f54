# quillor.dat, built with Allegro's dat tool from the sources below, in the order the scenes
# index it. A source the artist has not made yet is stood in for by a placeholder made in the
# build directory. Run as a script (-P) this file is the build step itself.

if(CMAKE_SCRIPT_MODE_FILE)
  # dat sorts by name unless told -n0 on every call, replaces an object whose name an added
  # one takes, and reads and writes in the clear without -007; so every call gets all three,
  # each source is added under a staged name that cannot collide and then renamed.
  file(STRINGS "${MANIFEST}" entries)
  set(work "${OUTPUT}.partial")
  file(REMOVE "${work}")
  get_filename_component(stage "${OUTPUT}.stage" ABSOLUTE)
  file(REMOVE_RECURSE "${stage}")
  file(MAKE_DIRECTORY "${stage}")
  set(index 0)
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 type)
    list(GET fields 1 source)
    list(GET fields 2 name)
    get_filename_component(extension "${source}" LAST_EXT)
    string(TOLOWER "${extension}" extension)
    string(LENGTH "${index}" digits)
    set(staged_base "obj${index}")
    if(digits EQUAL 1)
      set(staged_base "obj0${index}")
    endif()
    file(COPY_FILE "${source}" "${stage}/${staged_base}${extension}")
    string(TOUPPER "${staged_base}${extension}" staged_name)
    string(REPLACE "." "_" staged_name "${staged_name}")
    foreach(step IN ITEMS add rename)
      if(step STREQUAL "add")
        set(arguments -c0 -bpp 8 "${work}" -a -t "${type}" "${stage}/${staged_base}${extension}")
      else()
        set(arguments "${work}" "${staged_name}" "NAME=${name}")
      endif()
      execute_process(COMMAND "${DAT}" -007 "${PASSWORD}" -n0 -s1 ${arguments}
                      RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
      if(failed)
        message(FATAL_ERROR "dat failed on ${source} (${step}):\n${log}")
      endif()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  file(REMOVE_RECURSE "${stage}")
  file(RENAME "${work}" "${OUTPUT}")
  return()
endif()

set(quillor_dat "${CMAKE_BINARY_DIR}/quillor.dat")
set(placeholder_dir "${CMAKE_BINARY_DIR}/assets/placeholders")
file(MAKE_DIRECTORY "${placeholder_dir}")

add_executable(quillor_placeholder_art ${PROJECT_SOURCE_DIR}/src/runtime/placeholder_art.cpp)
target_link_libraries(quillor_placeholder_art PRIVATE PkgConfig::ALLEGRO)

# A source appearing or going away re-runs the configuration, which picks the real file.
file(GLOB artist_sources CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/pictures/* ${CMAKE_CURRENT_LIST_DIR}/palettes/* ${CMAKE_CURRENT_LIST_DIR}/music/*
     ${CMAKE_CURRENT_LIST_DIR}/credits.txt)

# quillor_dat_source(VARIABLE FILE ARGUMENTS...): the file if it exists, else a placeholder
# made by quillor_placeholder_art with the arguments.
function(quillor_dat_source variable file)
  if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/${file}")
    set(${variable} "${CMAKE_CURRENT_LIST_DIR}/${file}" PARENT_SCOPE)
    return()
  endif()
  get_filename_component(file_name "${file}" NAME)
  set(placeholder "${placeholder_dir}/${file_name}")
  add_custom_command(OUTPUT "${placeholder}"
                     COMMAND quillor_placeholder_art ${ARGN} "${placeholder}"
                     DEPENDS quillor_placeholder_art
                     COMMENT "Placeholder for the missing assets/${file}")
  set(${variable} "${placeholder}" PARENT_SCOPE)
endfunction()

quillor_dat_source(logo pictures/logo.bmp bitmap 256 64 logo)
quillor_dat_source(module music/quillor.mod module)
quillor_dat_source(scroller pictures/scroller.bmp bitmap 3500 80 strip)
quillor_dat_source(palette03 palettes/palette03.bmp palette 0)
quillor_dat_source(texture pictures/texture.bmp bitmap 50 50 texture)
quillor_dat_source(sprite05 pictures/sprite05.bmp bitmap 50 50 sprite)
quillor_dat_source(sprite07 pictures/sprite07.bmp bitmap 50 50 sprite)
quillor_dat_source(sprite08 pictures/sprite08.bmp bitmap 130 130 sprite)
quillor_dat_source(sprite09 pictures/sprite09.bmp bitmap 50 50 sprite)
quillor_dat_source(sprite10 pictures/sprite10.bmp bitmap 50 50 sprite)
quillor_dat_source(palette11 palettes/palette11.bmp palette 1)
quillor_dat_source(sprite12 pictures/sprite12.bmp bitmap 50 50 sprite)
quillor_dat_source(palette13 palettes/palette13.bmp palette 2)
quillor_dat_source(palette14 palettes/palette14.bmp palette 3)

if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/credits.txt")
  set(credits "${CMAKE_CURRENT_LIST_DIR}/credits.txt")
else()
  set(credits "${placeholder_dir}/credits.txt")
  file(GENERATE OUTPUT "${credits}" CONTENT "Quillor\n")
endif()

# The music object is the module in the player's own form once the converter exists; until
# then any bytes of type MUS do.
if(TARGET quillor-modconv)
  set(music "${CMAKE_BINARY_DIR}/assets/quillor.mus")
  add_custom_command(OUTPUT "${music}"
                     COMMAND quillor-modconv "${module}" "${music}"
                     DEPENDS quillor-modconv "${module}"
                     COMMENT "Converting the music for quillor.dat")
else()
  set(music "${module}")
endif()

set(dat_entries
    "BMP|${logo}|LOGO"
    "MUS |${music}|MUSIC"
    "BMP|${scroller}|SCROLLER"
    "PAL|${palette03}|PALETTE03"
    "BMP|${texture}|TEXTURE"
    "BMP|${sprite05}|SPRITE05"
    "DATA|${credits}|CREDITS"
    "BMP|${sprite07}|SPRITE07"
    "BMP|${sprite08}|SPRITE08"
    "BMP|${sprite09}|SPRITE09"
    "BMP|${sprite10}|SPRITE10"
    "PAL|${palette11}|PALETTE11"
    "BMP|${sprite12}|SPRITE12"
    "PAL|${palette13}|PALETTE13"
    "PAL|${palette14}|PALETTE14")
set(dat_sources)
foreach(entry IN LISTS dat_entries)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 1 source)
  list(APPEND dat_sources "${source}")
endforeach()
list(JOIN dat_entries "\n" manifest_text)
set(manifest "${CMAKE_BINARY_DIR}/assets/quillor_dat_manifest.txt")
file(GENERATE OUTPUT "${manifest}" CONTENT "${manifest_text}\n")

add_custom_command(OUTPUT "${quillor_dat}"
                   COMMAND ${CMAKE_COMMAND} -DDAT=${ALLEGRO_DAT} -DPASSWORD=${QUILLOR_DAT_PASSWORD}
                           -DMANIFEST=${manifest} -DOUTPUT=${quillor_dat} -P ${CMAKE_CURRENT_LIST_FILE}
                   DEPENDS ${dat_sources} "${manifest}" ${CMAKE_CURRENT_LIST_FILE}
                   COMMENT "Building quillor.dat"
                   VERBATIM)
add_custom_target(quillor_dat ALL DEPENDS "${quillor_dat}")
