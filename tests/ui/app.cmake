# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of the application shell: the start screen as the program builds it.
add_executable(test_start_window ${CMAKE_CURRENT_LIST_DIR}/test_start_window.cpp)
target_link_libraries(test_start_window PRIVATE vestrel_ui_app Qt6::Test)
vestrel_add_test(test_start_window)
