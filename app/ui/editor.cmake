# vestrel_ui_editor: the editor screen, its level list and the rows' logos.
# The list is split by job: controller, model (owns the rows), row geometry
# (shared by painting and presses), delegate (paints) and view (presses).
add_library(vestrel_ui_editor STATIC
  ${CMAKE_CURRENT_LIST_DIR}/add_channel_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/add_channel_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/dropdown_menu_popup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dropdown_menu_popup.h
  ${CMAKE_CURRENT_LIST_DIR}/editor_context.h
  ${CMAKE_CURRENT_LIST_DIR}/editor_custom_listitems.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor_custom_listitems.h
  ${CMAKE_CURRENT_LIST_DIR}/editor_list_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor_list_model.h
  ${CMAKE_CURRENT_LIST_DIR}/editor_list_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor_list_view.h
  ${CMAKE_CURRENT_LIST_DIR}/editor_main_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor_main_window.h
  ${CMAKE_CURRENT_LIST_DIR}/editor_plugins_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor_row_delegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor_row_delegate.h
  ${CMAKE_CURRENT_LIST_DIR}/emw_items_utils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/emw_items_utils.h
  ${CMAKE_CURRENT_LIST_DIR}/group_selector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/group_selector.h
  ${CMAKE_CURRENT_LIST_DIR}/logo_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/logo_cache.h
  ${CMAKE_CURRENT_LIST_DIR}/plugin_dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugin_dialogs.h
  ${CMAKE_CURRENT_LIST_DIR}/row_geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/row_geometry.h
  ${CMAKE_CURRENT_LIST_DIR}/search_bar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_bar.h
)
target_include_directories(vestrel_ui_editor PUBLIC ${PROJECT_SOURCE_DIR})
# The document library gives the tree, the file reader and the row identity stamps.
target_link_libraries(vestrel_ui_editor PUBLIC Qt6::Widgets Qt6::Network vestrel_ui_base vestrel_ui_file_dialog vestrel_document vestrel_editing vestrel_plugins
                      vestrel_settings)
