# The built VST3 module as a host sees it: JUCE's own VST3 hosting (carried by lw_core) loads
# the bundle from disk, not the processor linked in.
if(TARGET FenwildMurrKest_VST3)
    # lilv's lv2apply runs the full edition's LV2 bundle for the sound check beside the VST3 module.
    find_program(LW_LV2APPLY_FOR_HOST lv2apply)
    file(GLOB LW_HOST_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/host/*.cpp")
    add_executable(lw_host_tests ${LW_HOST_TEST_SOURCES})
    # The VST3 SDK's interfaces that the framework carries, for reading the module's program list.
    target_include_directories(lw_host_tests PRIVATE
        "${CMAKE_CURRENT_SOURCE_DIR}/support"
        "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
    target_link_libraries(lw_host_tests PRIVATE lw_core GTest::gtest GTest::gtest_main)
    target_compile_options(lw_host_tests PRIVATE ${LW_WARNINGS})
    target_compile_definitions(lw_host_tests PRIVATE "LW_VST3_BUNDLE=\"${LW_VST3_BUNDLE}\""
        "LW_MURR_VST3_BUNDLE=\"${FenwildMurr_VST3_BUNDLE}\"" LW_RENDER_TOOL="$<TARGET_FILE:fenwild-render>"
        "LW_MURR_LV2_BUNDLE=\"${FenwildMurr_LV2_BUNDLE}\"" "LW_LV2APPLY=\"${LW_LV2APPLY_FOR_HOST}\"")
    add_dependencies(lw_host_tests FenwildMurrKest_VST3 FenwildMurr_VST3 FenwildMurr_LV2 fenwild-render)
    gtest_discover_tests(lw_host_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS host TIMEOUT 120)
endif()

# The fonts' licences and the copyright notice inside every edition's built deliverables.
get_property(lw_shipped_editions GLOBAL PROPERTY LW_EDITIONS)
foreach(edition IN LISTS lw_shipped_editions)
    set(folders
        "${${edition}_VST3_BUNDLE}/Contents/Resources/licences"
        "${${edition}_LV2_BUNDLE}/licences"
        "${${edition}_STANDALONE_DIR}/licences")
    add_test(NAME licences.${edition}
        COMMAND ${CMAKE_COMMAND} "-DFOLDERS=${folders}" -P "${CMAKE_SOURCE_DIR}/tests/cmake/licences-check.cmake")
    set_tests_properties(licences.${edition} PROPERTIES LABELS host)
endforeach()
