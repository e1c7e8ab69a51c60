# fkeylabel on Linux: ncurses terminal, printer ports, entry point.
add_library(fkeylabel_host STATIC
  ${CMAKE_CURRENT_LIST_DIR}/printer_ports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_screen.cpp)
target_include_directories(fkeylabel_host PRIVATE ${CURSES_INCLUDE_DIRS})
target_link_libraries(fkeylabel_host PUBLIC cp437 terminfo_keys ${CURSES_LIBRARIES})

if(TARGET labelmaker_core)
  add_executable(fkeylabel ${CMAKE_CURRENT_LIST_DIR}/fkeylabel_main.cpp)
  target_link_libraries(fkeylabel PRIVATE fkeylabel_host labelmaker_core)
  set_target_properties(fkeylabel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
