add_executable(quillor-modconv ${CMAKE_CURRENT_SOURCE_DIR}/quillor-modconv.cpp)
target_link_libraries(quillor-modconv PRIVATE quillor_music_format)
set_target_properties(quillor-modconv PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
