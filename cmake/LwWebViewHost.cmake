# The web-view process: a small GTK/WebKitGTK executable that the editor starts and embeds.
# It ships beside the standalone program and inside the VST3 and LV2 bundles of every edition.

find_package(PkgConfig REQUIRED)
pkg_check_modules(LW_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)

add_executable(lw-webview "${CMAKE_SOURCE_DIR}/Shared/vst3/editor/webview/host/LwWebViewHost.cpp"
                          "${CMAKE_SOURCE_DIR}/Shared/vst3/editor/webview/host/LwListenerWatch.cpp")
target_link_libraries(lw-webview PRIVATE lw_webview_protocol PkgConfig::LW_WEBKIT)
target_compile_options(lw-webview PRIVATE ${LW_WARNINGS})

# Each edition copies it beside its deliverables (lw_add_edition, cmake/LwEdition.cmake).
