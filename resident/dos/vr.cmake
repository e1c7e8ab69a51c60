# VR.COM, the stand-in resident enhancer as a DOS TSR, over the shared table
# and macro player (whose keys come from the key parser's table).
add_dos_com(vr_com VR ${KIT_DOS_OUT} ${CMAKE_CURRENT_LIST_DIR}/vr.ld
            ${KIT_DOS_RUNTIME} ${KIT_DOS_DIR}/command_line.cpp
            ${KIT_ROOT}/resident/table.cpp
            ${KIT_ROOT}/resident/player.cpp
            ${KIT_ROOT}/macrofile/key_parser.cpp
            ${CMAKE_CURRENT_LIST_DIR}/vr_resident.S
            ${CMAKE_CURRENT_LIST_DIR}/vr_resident.cpp
            ${CMAKE_CURRENT_LIST_DIR}/vr_install.cpp)
