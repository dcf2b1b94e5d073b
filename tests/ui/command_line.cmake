# SPDX-License-Identifier: GPL-3.0-or-later
# The built program's own command line, run as a user runs it.
add_executable(test_command_line ${CMAKE_CURRENT_LIST_DIR}/test_command_line.cpp)
target_link_libraries(test_command_line PRIVATE Qt6::Core GTest::gtest_main)
target_compile_definitions(test_command_line PRIVATE VESTREL_PROGRAM="$<TARGET_FILE:vestrel>"
                                                     VESTREL_VERSION="${PROJECT_VERSION}")
set_target_properties(test_command_line PROPERTIES AUTOMOC OFF)
add_dependencies(test_command_line vestrel)
vestrel_add_test(test_command_line)
