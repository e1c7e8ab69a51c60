# Test-only DOS programs: KEYFEED runs a program under a scripted keyboard
# and a captured printer; VRCHECK checks VR.COM from the caller's side.
add_dos_com(keyfeed_com KEYFEED ${CMAKE_CURRENT_BINARY_DIR} ${KIT_DOS_DIR}/com.ld
            ${KIT_DOS_RUNTIME} ${KIT_DOS_DIR}/command_line.cpp
            ${KIT_ROOT}/tests/e2e_dos/keyfeed/keyfeed_isr.S
            ${KIT_ROOT}/tests/e2e_dos/keyfeed/keyfeed.cpp)
add_dos_com(vrcheck_com VRCHECK ${CMAKE_CURRENT_BINARY_DIR} ${KIT_DOS_DIR}/com.ld
            ${KIT_DOS_RUNTIME} ${KIT_DOS_DIR}/command_line.cpp
            ${KIT_ROOT}/tests/e2e_dos/vrcheck/vrcheck.cpp)
add_dos_com(platform_check_com PLATCHK ${CMAKE_CURRENT_BINARY_DIR} ${KIT_DOS_DIR}/com.ld
            ${KIT_DOS_RUNTIME} ${KIT_DOS_DIR}/command_line.cpp ${KIT_DOS_DIR}/vorn_platform.cpp
            ${KIT_ROOT}/tests/e2e_dos/platform_check/platform_check.cpp)
# KEYSTUFF puts keys into the BIOS buffer below VR.COM; KEYREAD reads them
# back through the keyboard functions and writes the codes.
add_dos_com(keystuff_com KEYSTUFF ${CMAKE_CURRENT_BINARY_DIR} ${KIT_DOS_DIR}/com.ld
            ${KIT_DOS_RUNTIME} ${KIT_DOS_DIR}/command_line.cpp
            ${KIT_ROOT}/tests/e2e_dos/keyboard/keystuff.cpp)
add_dos_com(keyread_com KEYREAD ${CMAKE_CURRENT_BINARY_DIR} ${KIT_DOS_DIR}/com.ld
            ${KIT_DOS_RUNTIME} ${KIT_DOS_DIR}/command_line.cpp
            ${KIT_ROOT}/tests/e2e_dos/keyboard/keyread.cpp)
# FILLMEM takes most of the memory and stays resident, for the checks of
# the programs' memory needs.
add_dos_com(fillmem_com FILLMEM ${CMAKE_CURRENT_BINARY_DIR} ${KIT_DOS_DIR}/com.ld
            ${KIT_DOS_RUNTIME} ${KIT_DOS_DIR}/command_line.cpp
            ${KIT_ROOT}/tests/e2e_dos/memory/fillmem.cpp)
# VIDMODE sets and shows the display mode, for FKEYLABL's mode checks.
add_dos_com(vidmode_com VIDMODE ${CMAKE_CURRENT_BINARY_DIR} ${KIT_DOS_DIR}/com.ld
            ${KIT_DOS_RUNTIME} ${KIT_DOS_DIR}/command_line.cpp
            ${KIT_ROOT}/tests/e2e_dos/screen/vidmode.cpp)
# NESTTEST calls VR.COM from a fast timer through a hook above it that
# chains with interrupts on.
add_dos_com(nesttest_com NESTTEST ${CMAKE_CURRENT_BINARY_DIR} ${KIT_DOS_DIR}/com.ld
            ${KIT_DOS_RUNTIME} ${KIT_ROOT}/tests/e2e_dos/nesting/nest_isr.S
            ${KIT_ROOT}/tests/e2e_dos/nesting/nesttest.cpp)
