# The standalone program driven through its own window on a virtual display (xdotool), with a
# throw-away HOME.
find_program(LW_XVFB_RUN xvfb-run)
find_program(LW_XDOTOOL xdotool)

file(GLOB LW_STANDALONE_E2E_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/standalone-e2e/*.cpp")
if(LW_STANDALONE_E2E_SOURCES AND TARGET FenwildMurrKest_Standalone)
    # A bare virtual display has no window manager; the web view's tests create its atoms.
    add_executable(lw_standalone_e2e ${LW_STANDALONE_E2E_SOURCES}
        "${CMAKE_CURRENT_SOURCE_DIR}/webview/e2e/WindowManagerAtoms.cpp")
    target_link_libraries(lw_standalone_e2e PRIVATE lw_core GTest::gtest GTest::gtest_main X11)
    target_include_directories(lw_standalone_e2e PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support")
    target_compile_options(lw_standalone_e2e PRIVATE ${LW_WARNINGS})
    target_compile_definitions(lw_standalone_e2e PRIVATE
        LW_STANDALONE_EXE="$<TARGET_FILE:FenwildMurrKest_Standalone>" LW_BINARY_DIR="${CMAKE_BINARY_DIR}")
    add_dependencies(lw_standalone_e2e FenwildMurrKest_Standalone)

    if(LW_XVFB_RUN AND LW_XDOTOOL)
        add_test(NAME standalone.e2e
            COMMAND ${LW_XVFB_RUN} -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:lw_standalone_e2e>)
        set_tests_properties(standalone.e2e PROPERTIES LABELS e2e TIMEOUT 300 RESOURCE_LOCK desktop)
    endif()
endif()
