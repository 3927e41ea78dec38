# The built VST3 module as a host sees it: JUCE's own VST3 hosting (carried by lw_core) loads
# the bundle from disk, not the processor linked in.
if(TARGET FenwildMurrKest_VST3)
    file(GLOB LW_HOST_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/host/*.cpp")
    add_executable(lw_host_tests ${LW_HOST_TEST_SOURCES})
    # The VST3 SDK's interfaces that the framework carries, for reading the module's program list.
    target_include_directories(lw_host_tests PRIVATE
        "${CMAKE_CURRENT_SOURCE_DIR}/support"
        "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
    target_link_libraries(lw_host_tests PRIVATE lw_core GTest::gtest GTest::gtest_main)
    target_compile_options(lw_host_tests PRIVATE ${LW_WARNINGS})
    target_compile_definitions(lw_host_tests PRIVATE "LW_VST3_BUNDLE=\"${LW_VST3_BUNDLE}\""
                                                     LW_RENDER_TOOL="$<TARGET_FILE:fenwild-render>")
    add_dependencies(lw_host_tests FenwildMurrKest_VST3 fenwild-render)
    gtest_discover_tests(lw_host_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS host TIMEOUT 120)
endif()
