# The web view end to end: a JUCE window showing a test page in the real web-view process
# (WebKitGTK) under a virtual X display.
find_program(LW_XVFB_RUN xvfb-run)

file(GLOB LW_WEBVIEW_E2E_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/webview/e2e/*.cpp")
add_executable(lw_webview_e2e ${LW_WEBVIEW_E2E_SOURCES})
target_link_libraries(lw_webview_e2e PRIVATE lw_core GTest::gtest X11)
target_include_directories(lw_webview_e2e PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support")
target_compile_options(lw_webview_e2e PRIVATE ${LW_WARNINGS})
target_compile_definitions(lw_webview_e2e PRIVATE
    LW_WEBVIEW_EXE="$<TARGET_FILE:lw-webview>"
    LW_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(lw_webview_e2e lw-webview)

if(LW_XVFB_RUN)
    add_test(NAME webview.e2e
        COMMAND ${LW_XVFB_RUN} -a -s "-screen 0 1280x800x24" $<TARGET_FILE:lw_webview_e2e>)
    set_tests_properties(webview.e2e PROPERTIES LABELS e2e TIMEOUT 180 RESOURCE_LOCK desktop)
endif()

# The copies that ship inside the VST3 bundle and beside the standalone program.
add_test(NAME webview.shipped
    COMMAND ${CMAKE_COMMAND}
        "-DBUILT=$<TARGET_FILE:lw-webview>"
        "-DCOPIES=${LW_VST3_BUNDLE}/Contents/x86_64-linux/lw-webview|${LW_STANDALONE_DIR}/lw-webview"
        -P "${CMAKE_CURRENT_SOURCE_DIR}/webview/CheckShipped.cmake")
set_tests_properties(webview.shipped PROPERTIES LABELS e2e)
