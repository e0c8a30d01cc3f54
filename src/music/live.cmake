add_library(quillor_music_live STATIC ${CMAKE_CURRENT_SOURCE_DIR}/music_live_standin.cpp)
target_include_directories(quillor_music_live PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quillor_music_live PUBLIC PkgConfig::ALLEGRO)
