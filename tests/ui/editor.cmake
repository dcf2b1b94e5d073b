# SPDX-License-Identifier: GPL-3.0-or-later
# Editor screen: list view, rows, window, editing with undo.
foreach(t test_editor_list test_editor_window test_editor_undo test_channel_dialog test_item_editing test_editor_save
          test_editor_menus test_editor_drag test_editor_search test_editor_nav test_editor_guides)
  add_executable(${t} ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp)
  target_link_libraries(${t} PRIVATE vestrel_ui_editor Qt6::Test)
  vestrel_add_test(${t})
endforeach()
# Refresh from the source: against a provider served on 127.0.0.1.
add_executable(test_refresh_ui ${CMAKE_CURRENT_LIST_DIR}/test_refresh_ui.cpp)
target_link_libraries(test_refresh_ui PRIVATE vestrel_ui_editor Qt6::Test)
target_include_directories(test_refresh_ui PRIVATE ${PROJECT_SOURCE_DIR})
vestrel_add_test(test_refresh_ui)
# Playing a channel: streams made by ffmpeg, served on 127.0.0.1.
add_executable(test_preview_pane ${CMAKE_CURRENT_LIST_DIR}/test_preview_pane.cpp)
target_link_libraries(test_preview_pane PRIVATE vestrel_ui_editor Qt6::Test)
target_include_directories(test_preview_pane PRIVATE ${PROJECT_SOURCE_DIR})
vestrel_add_test(test_preview_pane)
# The way out of a plug-in that keeps Python's lock: runs the program's offer.
add_executable(test_lock_wait_rescue ${CMAKE_CURRENT_LIST_DIR}/test_lock_wait_rescue.cpp)
target_link_libraries(test_lock_wait_rescue PRIVATE vestrel_ui_editor GTest::gtest_main)
target_compile_definitions(test_lock_wait_rescue PRIVATE VESTREL_PROGRAM="$<TARGET_FILE:vestrel>")
set_target_properties(test_lock_wait_rescue PROPERTIES AUTOMOC OFF CXX_VISIBILITY_PRESET hidden)
add_dependencies(test_lock_wait_rescue vestrel)
vestrel_add_test(test_lock_wait_rescue)
set_tests_properties(test_lock_wait_rescue PROPERTIES TIMEOUT 60)
# Accessible names on the start screen, the editor and the settings screen.
add_executable(test_accessibility ${CMAKE_CURRENT_LIST_DIR}/test_accessibility.cpp)
target_link_libraries(test_accessibility PRIVATE vestrel_ui_app Qt6::Test)
vestrel_add_test(test_accessibility)
# The German translation, loaded by the system locale as main() loads it.
add_executable(test_german ${CMAKE_CURRENT_LIST_DIR}/test_german.cpp)
target_link_libraries(test_german PRIVATE vestrel_ui_app Qt6::Test)
vestrel_add_test(test_german)
