# quillor-play: live play through Allegro, or an offline render to WAV.
add_executable(quillor-play ${CMAKE_CURRENT_LIST_DIR}/quillor-play.cpp)
target_link_libraries(quillor-play PRIVATE quillor_music_output quillor_music_live quillor_music_format
                      quillor_music_player)
set_target_properties(quillor-play PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
