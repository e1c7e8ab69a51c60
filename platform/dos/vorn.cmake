# VORN.COM from the vorn core's own sources.
add_dos_com(vorn_com VORN ${KIT_DOS_OUT} ${KIT_DOS_DIR}/com.ld
            ${KIT_DOS_RUNTIME} ${KIT_DOS_DIR}/command_line.cpp ${KIT_DOS_DIR}/vorn_platform.cpp
            ${KIT_DOS_DIR}/vorn_main.cpp ${KIT_VORN_CORE})
