# The built VST3 module as a host sees it: JUCE's own VST3 hosting (carried by lw_core) loads
# the bundle from disk, not the processor linked in.
if(TARGET FenwildMurrKest_VST3)
    add_executable(lw_host_tests ${CMAKE_CURRENT_SOURCE_DIR}/host/HostTest.cpp)
    target_include_directories(lw_host_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support")
    target_link_libraries(lw_host_tests PRIVATE lw_core GTest::gtest GTest::gtest_main)
    target_compile_options(lw_host_tests PRIVATE ${LW_WARNINGS})
    target_compile_definitions(lw_host_tests PRIVATE "LW_VST3_BUNDLE=\"${LW_VST3_BUNDLE}\"")
    add_dependencies(lw_host_tests FenwildMurrKest_VST3)
    gtest_discover_tests(lw_host_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS host TIMEOUT 120)
endif()
