# vestrel_ui_file_dialog: the program's own open/save/new dialog, its location
# shortcuts and recent folders.
add_library(vestrel_ui_file_dialog STATIC
  ${CMAKE_CURRENT_LIST_DIR}/file_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/file_dialog_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_dialog_paths.h
)
target_include_directories(vestrel_ui_file_dialog PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vestrel_ui_file_dialog PUBLIC vestrel_ui_base vestrel_settings Qt6::Widgets)
