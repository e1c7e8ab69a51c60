# vorn's Linux platform: standard output, the macro file and the vr daemon.
# The socket path and frame code are shared with the daemon (resident/host).
add_library(vr_channel STATIC ${CMAKE_CURRENT_LIST_DIR}/vr_channel.cpp)
# The client side of the channel, for vorn, vrterm and vr -u.
add_library(vr_client STATIC ${CMAKE_CURRENT_LIST_DIR}/resident_client.cpp)
target_link_libraries(vr_client PUBLIC vr_channel)

# The portable core comes from loader/; until it exists there is no vorn.
if(TARGET vorn_core)
  add_executable(vorn
    ${CMAKE_CURRENT_LIST_DIR}/vorn_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/console_stdout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_source.cpp)
  target_link_libraries(vorn PRIVATE vorn_core vr_client)
  set_target_properties(vorn PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
