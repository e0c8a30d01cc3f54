# The demo itself. It sits next to quillor.dat in the build directory, where it is run from.
add_executable(quillor ${CMAKE_CURRENT_LIST_DIR}/quillor.cpp)
target_link_libraries(quillor PRIVATE quillor_runtime quillor_scenes)
set_target_properties(quillor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
