# lw_add_lv2_bundle: an edition's LV2 bundle, from our own LV2 entry (Shared/vst3/lv2) around the
# shell processor, called by lw_add_edition for every edition:
#
#   lw_add_lv2_bundle(<target> NAME <name> URI <uri> BUNDLE <dir> CLASS <lv2 class>)
#
# makes <target>_LV2, the module "lib<NAME>.so" in <dir>, and writes the bundle's Turtle files
# (manifest, plug-in, editor and factory presets) with a small program linked with the edition,
# so that the ports and presets come from the edition's own descriptor.

set(LW_LV2_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/../Shared/vst3/lv2")

function(lw_add_lv2_bundle target)
    cmake_parse_arguments(ARG "" "NAME;URI;BUNDLE;CLASS" "" ${ARGN})
    set(dir "${LW_LV2_SOURCE_DIR}")

    # What the module and the Turtle program compile besides the edition's shared code.
    set(common
        lw_juce_api
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

    add_library(${target}_LV2 MODULE "${dir}/LwLv2Entry.cpp" "${dir}/LwLv2Ports.cpp")
    target_include_directories(${target}_LV2 PRIVATE "${dir}" $<TARGET_PROPERTY:lw_shell,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target}_LV2 PRIVATE "LW_LV2_URI=\"${ARG_URI}\"")
    target_compile_options(${target}_LV2 PRIVATE ${LW_WARNINGS})
    target_link_libraries(${target}_LV2 PRIVATE ${target} ${common})
    set_target_properties(${target}_LV2 PROPERTIES
        OUTPUT_NAME "${ARG_NAME}"
        PREFIX "lib"
        LIBRARY_OUTPUT_DIRECTORY "${ARG_BUNDLE}"
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    # Only the two LV2 entry points leave the module.
    target_link_options(${target}_LV2 PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL)

    add_executable(${target}_lv2_turtle "${dir}/LwLv2TurtleTool.cpp" "${dir}/LwLv2Turtle.cpp" "${dir}/LwLv2Ports.cpp")
    target_include_directories(${target}_lv2_turtle PRIVATE "${dir}" $<TARGET_PROPERTY:lw_shell,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_options(${target}_lv2_turtle PRIVATE ${LW_WARNINGS})
    target_link_libraries(${target}_lv2_turtle PRIVATE ${target} ${common})

    add_custom_command(TARGET ${target}_LV2 PRE_LINK
        COMMAND ${CMAKE_COMMAND} -E make_directory "${ARG_BUNDLE}"
        VERBATIM)
    # Run on every build (it rewrites only files whose text changed), so that the Turtle follows
    # the descriptor even when the module itself needs no new link.
    get_filename_component(binary "lib${ARG_NAME}.so" NAME)
    add_custom_target(${target}_LV2_turtle ALL
        COMMAND ${target}_lv2_turtle "${ARG_BUNDLE}" "${ARG_URI}" "${binary}" "${ARG_NAME}" "${LW_COMPANY_NAME}"
                "${PROJECT_VERSION}" "${ARG_CLASS}"
        VERBATIM)
    add_dependencies(${target}_LV2_turtle ${target}_lv2_turtle)
    add_dependencies(${target}_LV2 ${target}_LV2_turtle)

    # The web-view process beside the module, where the editor looks for it.
    # Copied whenever lw-webview changes, also when the module itself needs no new link.
    add_custom_command(OUTPUT "${ARG_BUNDLE}/lw-webview"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${ARG_BUNDLE}"
        COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:lw-webview>" "${ARG_BUNDLE}/lw-webview"
        DEPENDS lw-webview
        VERBATIM)
    add_custom_target(${target}_LV2_webview ALL DEPENDS "${ARG_BUNDLE}/lw-webview")
    add_dependencies(${target}_LV2 ${target}_LV2_webview)
endfunction()
