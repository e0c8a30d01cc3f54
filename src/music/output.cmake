add_library(quillor_music_output STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/software_mixer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/offline_render.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/wav_writer.cpp)
target_include_directories(quillor_music_output PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quillor_music_output PUBLIC quillor_music_player quillor_music_format PkgConfig::ALLEGRO)
