# vestrel_ui_editor: the editor screen, its level list view, rows and logos.
add_library(vestrel_ui_editor STATIC
  ${CMAKE_CURRENT_LIST_DIR}/editor_custom_listitems.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor_custom_listitems.h
  ${CMAKE_CURRENT_LIST_DIR}/logo_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/logo_cache.h
)
# The window needs the file reader of the document library.
if(EXISTS ${PROJECT_SOURCE_DIR}/app/document/emw_file_utils.h)
  target_sources(vestrel_ui_editor PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/editor_main_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor_main_window.h)
endif()
target_include_directories(vestrel_ui_editor PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vestrel_ui_editor PUBLIC Qt6::Widgets Qt6::Network)
foreach(lib vestrel_ui_base vestrel_document vestrel_settings)
  if(TARGET ${lib})
    target_link_libraries(vestrel_ui_editor PUBLIC ${lib})
  endif()
endforeach()
