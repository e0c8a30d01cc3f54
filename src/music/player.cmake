add_library(quillor_music_player STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/player.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/player_tables.cpp)
target_include_directories(quillor_music_player PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quillor_music_player PUBLIC PkgConfig::ALLEGRO)
# music_error_text lives with the module reader.
if(TARGET quillor_music_format)
  target_link_libraries(quillor_music_player PUBLIC quillor_music_format)
endif()
