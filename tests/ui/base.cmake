# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of the widget infrastructure (vestrel_ui_base).
foreach(name test_frame_scheduler test_ui_widgets test_popup test_remote_image)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE vestrel_ui_base Qt6::Test)
  vestrel_add_test(${name})
endforeach()
