# SPDX-License-Identifier: GPL-3.0-or-later
# Opening from an address or an Xtream account: the form, the download under
# the loading pop-up, Cancel, failures, against servers the test starts on
# 127.0.0.1.
add_executable(test_open_address ${CMAKE_CURRENT_LIST_DIR}/test_open_address.cpp
                                 ${PROJECT_SOURCE_DIR}/tests/sources/test_server.h)
target_link_libraries(test_open_address PRIVATE vestrel_ui_app Qt6::Network Qt6::Test)
vestrel_add_test(test_open_address)
