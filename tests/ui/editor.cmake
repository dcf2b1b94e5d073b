# Editor screen: list view, rows, window.
if(TARGET vestrel_ui_editor)
  add_executable(test_editor_list ${CMAKE_CURRENT_LIST_DIR}/test_editor_list.cpp)
  target_link_libraries(test_editor_list PRIVATE vestrel_ui_editor Qt6::Test)
  vestrel_add_test(test_editor_list)

  if(EXISTS ${PROJECT_SOURCE_DIR}/app/document/emw_file_utils.h AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/test_editor_window.cpp)
    add_executable(test_editor_window ${CMAKE_CURRENT_LIST_DIR}/test_editor_window.cpp)
    target_link_libraries(test_editor_window PRIVATE vestrel_ui_editor Qt6::Test)
    vestrel_add_test(test_editor_window)
  endif()
endif()
