# The data-file guards on their own, so the offline capture can load quillor.dat as safely as
# the demo without taking the live start-up with it.
add_library(quillor_datafile_check STATIC ${CMAKE_CURRENT_LIST_DIR}/datafile_check.cpp)
target_include_directories(quillor_datafile_check PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quillor_datafile_check PUBLIC quillor_runtime_core)
# Once the module format exists, a music object it failed to read counts as unloadable data.
target_link_libraries(quillor_datafile_check PUBLIC $<$<TARGET_EXISTS:quillor_music_format>:quillor_music_format>)
target_compile_definitions(quillor_datafile_check PRIVATE $<$<TARGET_EXISTS:quillor_music_format>:QUILLOR_MUSIC_FORMAT>)

# The live demo's frame: start-up, the demo timer, the frame loop.
add_library(quillor_runtime STATIC ${CMAKE_CURRENT_LIST_DIR}/demo.cpp)
target_include_directories(quillor_runtime PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quillor_runtime PUBLIC quillor_datafile_check quillor_runtime_core quillor_scenes quillor_music_live)
# The password belongs to the build, not to any source: the data build encrypts with the same.
target_compile_definitions(quillor_runtime PRIVATE QUILLOR_DAT_PASSWORD="${QUILLOR_DAT_PASSWORD}")
