# SPDX-License-Identifier: GPL-3.0-or-later
# The file dialog: its location and recent-folder rules, then the dialog itself
# driven offscreen over temporary folder trees.
add_executable(test_file_dialog_paths ${CMAKE_CURRENT_LIST_DIR}/test_file_dialog_paths.cpp)
target_link_libraries(test_file_dialog_paths PRIVATE vestrel_ui_file_dialog Qt6::Test)
vestrel_add_test(test_file_dialog_paths)

add_executable(test_file_dialog ${CMAKE_CURRENT_LIST_DIR}/test_file_dialog.cpp)
target_link_libraries(test_file_dialog PRIVATE vestrel_ui_file_dialog Qt6::Test)
vestrel_add_test(test_file_dialog)

# Shows the dialog in "save" mode over a window, for looking at it under Xvfb:
#   file_dialog_preview [save|open|new] [folder] [width height]
add_executable(file_dialog_preview EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/file_dialog_preview.cpp)
target_link_libraries(file_dialog_preview PRIVATE vestrel_ui_file_dialog)
