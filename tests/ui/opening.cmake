# SPDX-License-Identifier: GPL-3.0-or-later
# The opening sequence: start screen -> file dialog -> loading -> editor. The
# editor's Python bindings are tested in tests/bindings.
add_executable(test_opening ${CMAKE_CURRENT_LIST_DIR}/test_opening.cpp)
target_link_libraries(test_opening PRIVATE vestrel_ui_app Qt6::Test)
vestrel_add_test(test_opening)
