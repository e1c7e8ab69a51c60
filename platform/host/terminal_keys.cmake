# The one terminal key decoder, and the terminal description's key
# sequences: fkeylabel's terminal and vrterm both read keys through them.
set(CURSES_NEED_NCURSES TRUE)
set(CURSES_NEED_WIDE TRUE)
find_package(Curses REQUIRED)

# The PC character set against Unicode: the terminal, vrterm and lptrender share it.
add_library(cp437 STATIC ${CMAKE_CURRENT_LIST_DIR}/cp437.cpp)

add_library(key_decoder STATIC ${CMAKE_CURRENT_LIST_DIR}/key_decoder.cpp)
target_link_libraries(key_decoder PUBLIC cp437)

add_library(terminfo_keys STATIC ${CMAKE_CURRENT_LIST_DIR}/terminfo_keys.cpp)
target_include_directories(terminfo_keys PRIVATE ${CURSES_INCLUDE_DIRS})
target_link_libraries(terminfo_keys PUBLIC key_decoder ${CURSES_LIBRARIES})
