add_library(quillor_music_format STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/memory_packfile.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/module_reader.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/module_writer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tracker_common.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tracker_convert.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/mod_loader.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/s3m_loader.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/xm_loader.cpp)
target_include_directories(quillor_music_format PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quillor_music_format PUBLIC PkgConfig::ALLEGRO)
