# The portable cores: no heap, no exceptions, no RTTI, no stdio. Each core's
# sources are stated once, by the rooms that hold them; the same list builds
# the host library, the .COM programs and the 16-bit portability check.
set(KIT_CORE_FLAGS -fno-exceptions -fno-rtti)

# kit_core(NAME SOURCES...): a new core library NAME from the calling room's
# SOURCES.
function(kit_core name)
  add_library(${name} STATIC)
  target_compile_options(${name} PRIVATE ${KIT_CORE_FLAGS})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY KIT_CORES ${name})
  kit_core_sources(${name} ${ARGN})
endfunction()

# kit_core_sources(NAME SOURCES...): the calling room's SOURCES join the core
# NAME, which an earlier room made.
function(kit_core_sources name)
  list(TRANSFORM ARGN PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  target_sources(${name} PRIVATE ${sources})
  set_property(GLOBAL APPEND PROPERTY KIT_CORE_${name}_SOURCES ${sources})
endfunction()

# kit_core_uses(NAME OTHERS...): the core NAME calls into the cores OTHERS,
# whose objects then go with its own wherever it is built.
function(kit_core_uses name)
  target_link_libraries(${name} PUBLIC ${ARGN})
  set_property(GLOBAL APPEND PROPERTY KIT_CORE_${name}_USES ${ARGN})
endfunction()

# kit_core_uses_list(VAR NAME): the cores that NAME uses.
function(kit_core_uses_list var name)
  get_property(uses GLOBAL PROPERTY KIT_CORE_${name}_USES)
  set(${var} ${uses} PARENT_SCOPE)
endfunction()

# kit_core_list(VAR NAME): every source of the core NAME, in the order the
# rooms gave them.
function(kit_core_list var name)
  get_property(sources GLOBAL PROPERTY KIT_CORE_${name}_SOURCES)
  if(NOT sources)
    message(FATAL_ERROR "no portable core named ${name}")
  endif()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()
