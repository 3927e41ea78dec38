# The editor end to end: the shell processor with its editor in a window on a virtual display,
# the real web-view process and WebKitGTK showing the embedded face.
find_program(LW_XVFB_RUN xvfb-run)

file(GLOB LW_EDITOR_E2E_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/editor-e2e/*.cpp")
if(LW_EDITOR_E2E_SOURCES AND TARGET lw-webview)
    # A bare virtual display has no window manager; the web view's tests create its atoms.
    add_executable(lw_editor_e2e ${LW_EDITOR_E2E_SOURCES}
        "${CMAKE_CURRENT_SOURCE_DIR}/webview/e2e/WindowManagerAtoms.cpp")
    target_link_libraries(lw_editor_e2e PRIVATE lw_core GTest::gtest GTest::gtest_main X11)
    target_compile_options(lw_editor_e2e PRIVATE ${LW_WARNINGS})
    # The allocation counter of the test support sees the audio thread's heap calls.
    target_sources(lw_editor_e2e PRIVATE $<TARGET_OBJECTS:lw_test_support>)
    target_include_directories(lw_editor_e2e PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support")
    target_link_options(lw_editor_e2e PRIVATE -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=realloc)
    target_compile_definitions(lw_editor_e2e PRIVATE
        LW_WEBVIEW_EXE="$<TARGET_FILE:lw-webview>"
        LW_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        LW_BINARY_DIR="${CMAKE_BINARY_DIR}")
    add_dependencies(lw_editor_e2e lw-webview)

    if(LW_XVFB_RUN)
        add_test(NAME editor.e2e
            COMMAND ${LW_XVFB_RUN} -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:lw_editor_e2e> --gtest_filter=-GuestDesktop.*)
        set_tests_properties(editor.e2e PROPERTIES LABELS e2e TIMEOUT 240 RESOURCE_LOCK desktop)
        # The keyboard and the screen reader as on a desktop: a window manager and an
        # accessibility bus.
        add_test(NAME editor.desktop.e2e
            COMMAND ${LW_XVFB_RUN} -a -s "-screen 0 1920x1080x24"
                    "${CMAKE_CURRENT_SOURCE_DIR}/editor-e2e/with-desktop.sh"
                    $<TARGET_FILE:lw_editor_e2e> --gtest_filter=GuestDesktop.*)
        set_tests_properties(editor.desktop.e2e PROPERTIES LABELS e2e TIMEOUT 180 RESOURCE_LOCK desktop)
    endif()
endif()
