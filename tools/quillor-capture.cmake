# quillor-capture: the scenes offline. Its core is a library so the scene tests drive the
# same passes, palette port and frame files as the program.
find_package(PNG REQUIRED)
add_library(quillor_capture_core STATIC ${CMAKE_CURRENT_LIST_DIR}/capture_core.cpp)
target_include_directories(quillor_capture_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quillor_capture_core PUBLIC quillor_scenes quillor_datafile_check quillor_runtime_core PNG::PNG)

add_executable(quillor-capture ${CMAKE_CURRENT_LIST_DIR}/quillor-capture.cpp)
target_compile_definitions(quillor-capture PRIVATE QUILLOR_DAT_PASSWORD="${QUILLOR_DAT_PASSWORD}")
target_link_libraries(quillor-capture PRIVATE quillor_capture_core)
set_target_properties(quillor-capture PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
