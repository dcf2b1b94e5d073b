# The opening sequence: start screen -> file dialog -> loading -> editor, and
# the editor's Python bindings.
if(TARGET vestrel_ui_app AND TARGET vestrel_plugin_ui)
  foreach(t test_opening test_opening_bindings)
    if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp)
      add_executable(${t} ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp)
      target_link_libraries(${t} PRIVATE vestrel_ui_app vestrel_plugin_ui Qt6::Test)
      target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR}/tests/plugins)
      vestrel_add_test(${t})
    endif()
  endforeach()
endif()
