# The web-view process: a small GTK/WebKitGTK executable that the editor starts and embeds.
# It ships beside the standalone program and inside the VST3 and LV2 bundles.

find_package(PkgConfig REQUIRED)
pkg_check_modules(LW_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)

add_executable(lw-webview "${CMAKE_SOURCE_DIR}/Shared/vst3/editor/webview/host/LwWebViewHost.cpp")
target_link_libraries(lw-webview PRIVATE lw_webview_protocol PkgConfig::LW_WEBKIT)
target_compile_options(lw-webview PRIVATE ${LW_WARNINGS})

# Beside each deliverable: inside the bundle next to the module's .so, and next to the
# standalone program. The editor looks for it as a sibling of the running module.
add_dependencies(FenwildMurrKest_VST3 lw-webview)
add_custom_command(TARGET FenwildMurrKest_VST3 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${LW_VST3_BUNDLE}/Contents/x86_64-linux"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:lw-webview>"
            "${LW_VST3_BUNDLE}/Contents/x86_64-linux/lw-webview"
    VERBATIM)

# JUCE's LV2 helper opens the editor while it writes the Turtle files; without the web-view process
# beside the module then, it starts none during the build.
add_dependencies(FenwildMurrKest_LV2 lw-webview)
add_custom_command(TARGET FenwildMurrKest_LV2 PRE_LINK
    COMMAND ${CMAKE_COMMAND} -E rm -f "${LW_LV2_BUNDLE}/lw-webview"
    VERBATIM)
add_custom_command(TARGET FenwildMurrKest_LV2 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:lw-webview>"
            "${LW_LV2_BUNDLE}/lw-webview"
    VERBATIM)

add_dependencies(FenwildMurrKest_Standalone lw-webview)
add_custom_command(TARGET FenwildMurrKest_Standalone POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:lw-webview>"
            "${LW_STANDALONE_DIR}/lw-webview"
    VERBATIM)
