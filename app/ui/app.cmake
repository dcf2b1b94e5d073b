# vestrel_ui_app: the application object, the start screen and the opening
# sequence; it ties the other widget libraries and the plug-in host together.
add_library(vestrel_ui_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/config_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config_window.h
  ${CMAKE_CURRENT_LIST_DIR}/start_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_window.h
  ${CMAKE_CURRENT_LIST_DIR}/start_window_open.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vestrel_app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vestrel_app.h
)
target_include_directories(vestrel_ui_app PUBLIC ${PROJECT_SOURCE_DIR})
# The plug-in host, but not the bindings of the editor's widgets: those sit
# above this layer (app/bindings) and the application installs them.
target_link_libraries(vestrel_ui_app PUBLIC vestrel_ui_base vestrel_document vestrel_settings vestrel_ui_file_dialog vestrel_ui_editor
                                            vestrel_plugins Qt6::Widgets)
