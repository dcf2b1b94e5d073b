# vestrel_ui_base: the widget infrastructure every screen uses.
add_library(vestrel_ui_base STATIC
  ${CMAKE_CURRENT_LIST_DIR}/box_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/box_layout.h
  ${CMAKE_CURRENT_LIST_DIR}/emw_icon_button.cpp
  ${CMAKE_CURRENT_LIST_DIR}/emw_icon_button.h
  ${CMAKE_CURRENT_LIST_DIR}/frame_scheduler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_scheduler.h
  ${CMAKE_CURRENT_LIST_DIR}/image_widget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_widget.h
  ${CMAKE_CURRENT_LIST_DIR}/popup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/popup.h
  ${CMAKE_CURRENT_LIST_DIR}/screen_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_manager.h
  ${CMAKE_CURRENT_LIST_DIR}/style_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/style_manager.h
  ${CMAKE_CURRENT_LIST_DIR}/themed_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/themed_screen.h
)
target_include_directories(vestrel_ui_base PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vestrel_ui_base PUBLIC Qt6::Widgets Qt6::Network)
target_link_libraries(vestrel_ui_base PUBLIC vestrel_settings)

# The icons, compiled in under their source paths (":/app/icons/add.png").
set(vestrel_icon_files
  ${PROJECT_SOURCE_DIR}/app/icons/accept.png
  ${PROJECT_SOURCE_DIR}/app/icons/add.png
  ${PROJECT_SOURCE_DIR}/app/icons/back.png
  ${PROJECT_SOURCE_DIR}/app/icons/cancel.png
  ${PROJECT_SOURCE_DIR}/app/icons/channel.png
  ${PROJECT_SOURCE_DIR}/app/icons/chno.png
  ${PROJECT_SOURCE_DIR}/app/icons/copy.png
  ${PROJECT_SOURCE_DIR}/app/icons/country.png
  ${PROJECT_SOURCE_DIR}/app/icons/edit.png
  ${PROJECT_SOURCE_DIR}/app/icons/folder.png
  ${PROJECT_SOURCE_DIR}/app/icons/icon_down.png
  ${PROJECT_SOURCE_DIR}/app/icons/icon_up.png
  ${PROJECT_SOURCE_DIR}/app/icons/id.png
  ${PROJECT_SOURCE_DIR}/app/icons/import.png
  ${PROJECT_SOURCE_DIR}/app/icons/language.png
  ${PROJECT_SOURCE_DIR}/app/icons/logo.png
  ${PROJECT_SOURCE_DIR}/app/icons/open.png
  ${PROJECT_SOURCE_DIR}/app/icons/plugins.png
  ${PROJECT_SOURCE_DIR}/app/icons/radio.png
  ${PROJECT_SOURCE_DIR}/app/icons/rec.png
  ${PROJECT_SOURCE_DIR}/app/icons/remove.png
  ${PROJECT_SOURCE_DIR}/app/icons/save.png
  ${PROJECT_SOURCE_DIR}/app/icons/select.png
  ${PROJECT_SOURCE_DIR}/app/icons/theme.png
  ${PROJECT_SOURCE_DIR}/app/icons/unknown.png
  ${PROJECT_SOURCE_DIR}/app/icons/url.png)
qt_add_resources(vestrel_ui_base vestrel_icons
  PREFIX "/"
  BASE ${PROJECT_SOURCE_DIR}
  FILES ${vestrel_icon_files})

# Redraws app/icons/*.png (not part of the normal build; the PNGs are committed).
add_executable(vestrel_make_icons EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tools/make_icons.cpp)
target_link_libraries(vestrel_make_icons PRIVATE Qt6::Gui)
