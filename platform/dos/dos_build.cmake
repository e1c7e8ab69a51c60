# The DOS real-mode build: .COM programs from the same portable sources,
# compiled by the host g++ as 16-bit code (-m16, a 386 or later in real
# mode), with the kit's own start-up code and linker scripts. The programs
# land in build-dos/ at the top of the source tree.

# The start-up code, the linker scripts and the flags are g++'s. The 16-bit
# portability check takes the same flags, and runs under clang too (the
# fuzz build), where only the stack alignment is spelled otherwise.
set(KIT_16BIT ON)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(KIT_DOS_BUILD ${KIT_DOS})
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(KIT_DOS_BUILD OFF)
else()
  set(KIT_16BIT OFF)
  set(KIT_DOS_BUILD OFF)
endif()
if(KIT_DOS AND NOT KIT_DOS_BUILD)
  message(STATUS "DOS programs not built: they need g++, not ${CMAKE_CXX_COMPILER_ID}")
endif()
if(KIT_DOS_BUILD)
  enable_language(ASM)
endif()

set(KIT_DOS_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KIT_DOS_OUT ${CMAKE_SOURCE_DIR}/build-dos CACHE PATH "Where the DOS programs are written")

# -mregparm=3 and a 4-byte stack alignment make the code about a sixth
# smaller, -fomit-frame-pointer (not implied by -Os for -m16) a fourteenth
# more, and -malign-data=abi spares the padding of arrays to 32 bytes;
# every C++ function of the DOS build, runtime included, uses the same
# convention, and the assembly that calls C++ passes its arguments in EAX,
# EDX and ECX.
set(KIT_DOS_CXX_FLAGS
    -m16 -march=i386 -Os -mregparm=3 -mpreferred-stack-boundary=2 -fomit-frame-pointer
    -malign-data=abi -ffreestanding -fno-exceptions -fno-rtti -fno-pie -fno-pic
    -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-stack-protector
    -fcf-protection=none -ffunction-sections -fdata-sections -Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(TRANSFORM KIT_DOS_CXX_FLAGS REPLACE "^-mpreferred-stack-boundary=2$" "-mstack-alignment=4")
  # clang pads no arrays and has no such option.
  list(REMOVE_ITEM KIT_DOS_CXX_FLAGS -malign-data=abi)
endif()

# kit_16bit_target(TARGET): TARGET is compiled as 16-bit code with the DOS
# flags alone; sanitizers and other host-only options do not apply to it.
function(kit_16bit_target target)
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS "")
  set_property(TARGET ${target} PROPERTY LINK_OPTIONS "")
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${KIT_DOS_CXX_FLAGS}>
    $<$<COMPILE_LANGUAGE:ASM>:-m16>)
endfunction()

# The start-up code and runtime every .COM program links first.
set(KIT_DOS_RUNTIME ${KIT_DOS_DIR}/crt0.S ${KIT_DOS_DIR}/runtime.cpp ${KIT_DOS_DIR}/dos.cpp)

# add_dos_com(TARGET NAME OUTPUT_DIR LINKER_SCRIPT SOURCES...): builds
# TARGET.elf and copies its loadable bytes to OUTPUT_DIR/NAME.COM.
function(add_dos_com target name out_dir script)
  file(MAKE_DIRECTORY ${out_dir})
  add_executable(${target} ${ARGN})
  set_target_properties(${target} PROPERTIES SUFFIX .elf LINK_DEPENDS ${script})
  kit_16bit_target(${target})
  # DOS passes no diagnostics sink: the code that feeds one is left out.
  target_compile_definitions(${target} PRIVATE KIT_NO_DIAGNOSTICS)
  # The runtime is compiled so that its loops are never turned back into
  # calls of the very routines it defines.
  set_source_files_properties(${KIT_DOS_DIR}/runtime.cpp PROPERTIES
                              COMPILE_OPTIONS -fno-tree-loop-distribute-patterns)
  target_link_options(${target} PRIVATE
    -m16 -nostdlib -static -no-pie -Wl,-T,${script} -Wl,--gc-sections -Wl,--no-warn-rwx-segments -Wl,--build-id=none -Wl,-Map,${target}.map)
  # A file of its own, so that a .COM deleted by hand is made again.
  add_custom_command(OUTPUT ${out_dir}/${name}.COM
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${out_dir}/${name}.COM
    DEPENDS ${target}
    COMMENT "${name}.COM")
  add_custom_target(${target}_file ALL DEPENDS ${out_dir}/${name}.COM)
endfunction()
