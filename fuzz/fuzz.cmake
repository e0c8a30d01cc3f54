# libFuzzer targets for everything that takes outside bytes: the stored-module reader and each
# tracker converter. The format library is rebuilt instrumented in this (clang) build:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DQUILLOR_FUZZ=ON -DQUILLOR_TESTS=OFF -DQUILLOR_BENCH=OFF
#   fuzz/make_seeds.py SEEDS build/quillor-modconv   (SEEDS/{reader,all,mod,s3m,xm})
#   build-fuzz/fuzz/fuzz_convert_xm CORPUS SEEDS/xm -max_total_time=600 -malloc_limit_mb=4096
# The allocation limit is raised because a stored sample may rightly ask for up to 2 GB.
set(QUILLOR_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
target_compile_options(quillor_music_format PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                       -fno-sanitize-recover=undefined)

function(quillor_fuzz_target name source)
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  target_compile_options(${name} PRIVATE ${QUILLOR_FUZZ_FLAGS})
  target_link_options(${name} PRIVATE ${QUILLOR_FUZZ_FLAGS})
  target_link_libraries(${name} PRIVATE quillor_music_format)
  target_compile_definitions(${name} PRIVATE ${ARGN})
endfunction()

# The reader's target also plays what it accepts, so the player and the mixer are instrumented too.
foreach(played quillor_music_player quillor_music_output)
  target_compile_options(${played} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=undefined)
endforeach()
quillor_fuzz_target(fuzz_reader fuzz_reader.cpp)
target_link_libraries(fuzz_reader PRIVATE quillor_music_output quillor_music_player)
quillor_fuzz_target(fuzz_convert fuzz_convert.cpp FUZZ_FORMAT=0)
quillor_fuzz_target(fuzz_convert_mod fuzz_convert.cpp FUZZ_FORMAT=1)
quillor_fuzz_target(fuzz_convert_s3m fuzz_convert.cpp FUZZ_FORMAT=2)
quillor_fuzz_target(fuzz_convert_xm fuzz_convert.cpp FUZZ_FORMAT=3)

# The data-file walk that stands between quillor.dat and Allegro's loader; its target also runs
# that loader on whatever the walk accepts. Seeds need a normal build's quillor.dat and music:
#   fuzz/make_datafile_seeds.py SEEDS/dat build
#   build-fuzz/fuzz/fuzz_datafile CORPUS SEEDS/dat -jobs=4 -workers=4 -max_total_time=600
target_compile_options(quillor_datafile_check PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                       -fno-sanitize-recover=undefined)
quillor_fuzz_target(fuzz_datafile fuzz_datafile.cpp QUILLOR_DAT_PASSWORD="${QUILLOR_DAT_PASSWORD}")
target_link_libraries(fuzz_datafile PRIVATE quillor_datafile_check)
