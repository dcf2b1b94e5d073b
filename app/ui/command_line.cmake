# vestrel_command_line: what the program answers before the application
# object exists (--version, --help). No Qt: it must work without a display.
add_library(vestrel_command_line STATIC
  ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line.h
)
target_include_directories(vestrel_command_line PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(vestrel_command_line PRIVATE VESTREL_VERSION="${PROJECT_VERSION}")
set_target_properties(vestrel_command_line PROPERTIES AUTOMOC OFF)
