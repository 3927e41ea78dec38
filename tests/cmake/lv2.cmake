# The LV2 bundle as hosts see it: a small host of our own (for state, the event input's bytes and
# the editor) loads the built bundle from disk; lilv's lv2info and the LV2 validator read its
# Turtle files and lilv's lv2apply runs it; jalv, a real LV2 host, opens its editor on a virtual display.
if(TARGET FenwildMurrKest_LV2 AND TARGET FenwildMurrKest_VST3)
    find_program(LW_SORDI sordi)
    find_program(LW_LV2INFO lv2info)
    find_program(LW_LV2_VALIDATE lv2_validate)
    find_program(LW_LV2APPLY lv2apply)
    if(NOT LW_SORDI OR NOT LW_LV2INFO OR NOT LW_LV2_VALIDATE OR NOT LW_LV2APPLY)
        message(FATAL_ERROR "The LV2 tests need sordi, lv2info, lv2apply and lv2_validate (Debian: sordi lilv-utils lv2-dev)")
    endif()

    add_library(lw_lv2_host STATIC "${CMAKE_CURRENT_SOURCE_DIR}/lv2/Lv2Host.cpp")
    target_include_directories(lw_lv2_host PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/lv2")
    target_link_libraries(lw_lv2_host PUBLIC ${CMAKE_DL_LIBS})
    target_compile_options(lw_lv2_host PRIVATE ${LW_WARNINGS})

    set(LW_LV2_TEST_DEFINITIONS
        "LW_LV2_BUNDLE=\"${LW_LV2_BUNDLE}\""
        "LW_VST3_BUNDLE=\"${LW_VST3_BUNDLE}\""
        "LW_LV2_URI=\"${LW_LV2_URI}\"")

    file(GLOB LW_LV2_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/lv2/*Test.cpp")
    # The Turtle writer and the port rules, compiled in to be tried on descriptors of the tests' own.
    add_executable(lw_lv2_tests ${LW_LV2_TEST_SOURCES} "${LW_LV2_SOURCE_DIR}/LwLv2Turtle.cpp" "${LW_LV2_SOURCE_DIR}/LwLv2Ports.cpp")
    target_include_directories(lw_lv2_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support" "${LW_LV2_SOURCE_DIR}")
    target_include_directories(lw_lv2_tests PRIVATE "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
    target_compile_definitions(lw_lv2_tests PRIVATE "LW_LV2_FIXTURES=\"${CMAKE_CURRENT_SOURCE_DIR}/lv2/fixtures\"")
    target_link_libraries(lw_lv2_tests PRIVATE lw_lv2_host lw_core GTest::gtest GTest::gtest_main)
    target_compile_options(lw_lv2_tests PRIVATE ${LW_WARNINGS})
    target_compile_definitions(lw_lv2_tests PRIVATE ${LW_LV2_TEST_DEFINITIONS})
    target_compile_definitions(lw_lv2_tests PRIVATE "LW_RENDER_TOOL=\"$<TARGET_FILE:fenwild-render>\"" "LW_LV2APPLY=\"${LW_LV2APPLY}\"")
    add_dependencies(lw_lv2_tests FenwildMurrKest_LV2 FenwildMurrKest_VST3 fenwild-render)
    # Each binary runs in a temporary home folder of its own (TempHome.h) and reads only the
    # bundle it is given, never the user's installed plug-ins.
    gtest_discover_tests(lw_lv2_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS lv2 TIMEOUT 120)

    # The LV2 figure beside fenwild-bench's VST3 one; CTest only checks that it runs to the end.
    # It counts calls to new with the benchmark's own counter, which the loaded module uses too,
    # on the thread that runs the plug-in (the module's message thread may allocate meanwhile).
    add_executable(lw-lv2-bench "${CMAKE_CURRENT_SOURCE_DIR}/lv2/Lv2Bench.cpp" "${CMAKE_SOURCE_DIR}/tools/bench/HeapCount.cpp")
    target_include_directories(lw-lv2-bench PRIVATE "${CMAKE_SOURCE_DIR}/tools/bench")
    target_link_libraries(lw-lv2-bench PRIVATE lw_lv2_host)
    target_compile_options(lw-lv2-bench PRIVATE ${LW_WARNINGS})
    target_compile_definitions(lw-lv2-bench PRIVATE ${LW_LV2_TEST_DEFINITIONS})
    add_dependencies(lw-lv2-bench FenwildMurrKest_LV2)
    add_test(NAME lv2.bench.smoke COMMAND lw-lv2-bench --seconds 0.2 --repeats 1 --lead-in 0.2)
    set_tests_properties(lv2.bench.smoke PROPERTIES LABELS "lv2;tool" TIMEOUT 60)

    # The editor in jalv on a virtual display, over a JACK server of its own (dummy driver). It
    # leaves its screenshot, lv2-jalv-face.png, in the build's tests folder.
    find_program(LW_XVFB_RUN xvfb-run)
    find_program(LW_JALV_GTK3 jalv.gtk3)
    find_program(LW_JACKD jackd)
    find_program(LW_XDOTOOL xdotool)
    if(NOT LW_XVFB_RUN OR NOT LW_JALV_GTK3 OR NOT LW_JACKD OR NOT LW_XDOTOOL)
        message(FATAL_ERROR "The LV2 editor test needs xvfb-run, jalv.gtk3, jackd and xdotool (Debian: xvfb jalv jackd2 xdotool)")
    endif()
    # The editor as a DAW hosts it: in the host's process, in windows of the host's, by idle calls.
    add_executable(lw_lv2_editor_e2e "${CMAKE_CURRENT_SOURCE_DIR}/lv2/editor/EditorInHostTest.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/webview/e2e/WindowManagerAtoms.cpp")
    target_link_libraries(lw_lv2_editor_e2e PRIVATE lw_lv2_host GTest::gtest GTest::gtest_main X11)
    target_include_directories(lw_lv2_editor_e2e PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support")
    target_compile_options(lw_lv2_editor_e2e PRIVATE ${LW_WARNINGS})
    target_compile_definitions(lw_lv2_editor_e2e PRIVATE ${LW_LV2_TEST_DEFINITIONS})
    add_dependencies(lw_lv2_editor_e2e FenwildMurrKest_LV2)
    # The full edition's face in the same host: a flavour click and a preset from the bar, as the
    # host's touch and port writes.
    if(TARGET FenwildMurr_LV2)
        target_compile_definitions(lw_lv2_editor_e2e PRIVATE
            "LW_MURR_LV2_BUNDLE=\"${FenwildMurr_LV2_BUNDLE}\"" "LW_MURR_LV2_URI=\"${FenwildMurr_LV2_URI}\"")
        add_dependencies(lw_lv2_editor_e2e FenwildMurr_LV2)
    endif()
    add_test(NAME lv2.editor.in_host
        COMMAND ${LW_XVFB_RUN} -a -s "-screen 0 1600x1000x24" $<TARGET_FILE:lw_lv2_editor_e2e>)
    set_tests_properties(lv2.editor.in_host PROPERTIES LABELS "lv2;e2e" TIMEOUT 300 RESOURCE_LOCK desktop)

    add_test(NAME lv2.editor.jalv
        COMMAND ${LW_XVFB_RUN} -a -s "-screen 0 1600x1000x24"
                "${CMAKE_CURRENT_SOURCE_DIR}/lv2/jalv-editor-e2e.sh" "${LW_LV2_BUNDLE}" "${LW_LV2_URI}"
                "${CMAKE_CURRENT_BINARY_DIR}")
    set_tests_properties(lv2.editor.jalv PROPERTIES LABELS "lv2;e2e" TIMEOUT 300 RESOURCE_LOCK desktop)
endif()

# The full edition's factory presets as lilv reads them from its built bundle, against the C++ table.
if(TARGET FenwildMurr_LV2)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(LW_LILV REQUIRED IMPORTED_TARGET lilv-0)
    add_executable(lw_lv2_murr_tests "${CMAKE_CURRENT_SOURCE_DIR}/lv2/murr/MurrLv2PresetsTest.cpp")
    target_include_directories(lw_lv2_murr_tests PRIVATE "${CMAKE_SOURCE_DIR}/editions/murr")
    target_link_libraries(lw_lv2_murr_tests PRIVATE lw_core PkgConfig::LW_LILV GTest::gtest GTest::gtest_main)
    target_compile_options(lw_lv2_murr_tests PRIVATE ${LW_WARNINGS})
    target_compile_definitions(lw_lv2_murr_tests PRIVATE "LW_MURR_LV2_BUNDLE=\"${FenwildMurr_LV2_BUNDLE}\"")
    add_dependencies(lw_lv2_murr_tests FenwildMurr_LV2)
    gtest_discover_tests(lw_lv2_murr_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS lv2 TIMEOUT 60)
endif()
