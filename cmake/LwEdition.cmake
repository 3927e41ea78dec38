# lw_add_edition: one plug-in of the series, built as VST3, LV2 and standalone program from the
# shared code and one edition's own library. Every edition is one call:
#
#   lw_add_edition(<target>
#       NAME "Fenwild Murr Kest"          the plug-in's name: the bundles ("<NAME>.vst3",
#                                         "<NAME>.lv2"), the modules inside them, the standalone
#                                         program and its settings file are all named by it
#       CODE Mkst                         the plug-in's four-character code (the VST3 class ids
#                                         derive from the maker's code and this one)
#       LV2_URI urn:larkwend:...          the LV2 plug-in's URI; it names the plug-in in every
#                                         host's saved session, so it never changes
#       FOLDER editions/kest              the edition's folder (its code and its page)
#       COMMAND fenwild-murr-kest         the command the standalone program is installed as
#       SETTINGS_NAME "Fenwild Murr Kest" the standalone program's settings file (without suffix)
#       LIBRARIES lw_edition ...          the edition's code with the shared code it needs
#       [SOURCES entry.cpp ...])          code for this plug-in alone (an entry point that the
#                                         tests and tools, which hold every edition, must not see)
#
# The LV2 bundle's ports, units and presets come from the edition's descriptor (cmake/LwLv2.cmake).
#
# The bundle names follow NAME because the framework derives them from the product name; the
# call fails when it is given other names rather than building bundles under names it was not
# asked for.
#
# What the call leaves behind, in the caller's scope, for the tests, tools and install steps:
#   <target>_VST3_BUNDLE, <target>_LV2_BUNDLE   the built bundles
#   <target>_STANDALONE_DIR                     the folder of the standalone program
#   <target>_LV2_URI, <target>_COMMAND, <target>_NAME, <target>_SETTINGS_NAME, <target>_FOLDER
# and the target is added to the global property LW_EDITIONS, in the order of the calls.

# The LV2 class every edition's bundle declares.
set(LW_LV2_CLASS "ReverbPlugin")
include(LwLv2)

function(lw_add_edition target)
    cmake_parse_arguments(ARG "" "NAME;CODE;LV2_URI;FOLDER;COMMAND;SETTINGS_NAME;VST3_BUNDLE_NAME;LV2_BUNDLE_NAME"
                          "LIBRARIES;SOURCES" ${ARGN})
    foreach(required NAME CODE LV2_URI FOLDER COMMAND SETTINGS_NAME LIBRARIES)
        if(NOT ARG_${required})
            message(FATAL_ERROR "lw_add_edition(${target}): ${required} is missing")
        endif()
    endforeach()
    if(ARG_VST3_BUNDLE_NAME AND NOT ARG_VST3_BUNDLE_NAME STREQUAL "${ARG_NAME}.vst3")
        message(FATAL_ERROR "lw_add_edition(${target}): the VST3 bundle is named \"${ARG_NAME}.vst3\" by the framework")
    endif()
    if(ARG_LV2_BUNDLE_NAME AND NOT ARG_LV2_BUNDLE_NAME STREQUAL "${ARG_NAME}.lv2")
        message(FATAL_ERROR "lw_add_edition(${target}): the LV2 bundle is named \"${ARG_NAME}.lv2\" by the framework")
    endif()

    juce_add_plugin(${target}
        PRODUCT_NAME "${ARG_NAME}"
        COMPANY_NAME "${LW_COMPANY_NAME}"
        COMPANY_WEBSITE ""
        COMPANY_EMAIL ""
        VERSION ${PROJECT_VERSION}
        PLUGIN_MANUFACTURER_CODE Lwrk
        PLUGIN_CODE ${ARG_CODE}
        FORMATS VST3 Standalone
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS TRUE
        VST3_CATEGORIES Fx Reverb
        COPY_PLUGIN_AFTER_BUILD FALSE)

    # The product's code, compiled once in its own libraries, goes into the plug-in's shared code.
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
    if(ARG_SOURCES)
        target_sources(${target} PRIVATE ${ARG_SOURCES})
    endif()
    # The framework's standalone wrapper names its settings file after the product; a program
    # class of our own reads the name from here.
    target_compile_definitions(${target} PUBLIC LW_SETTINGS_NAME="${ARG_SETTINGS_NAME}")
    # The standalone offers JACK (a JACK server or PipeWire's) beside ALSA. JUCE loads libjack only
    # when it looks for devices, so the program still starts where JACK is missing.
    target_compile_definitions(${target} PUBLIC JUCE_JACK=1 JUCE_ALSA=1)
    target_compile_definitions(${target} PUBLIC ${LW_JUCE_DEFINITIONS})
    # Debian's JUCE reads its own fallback (the product name) before the LV2URI it generated, so the
    # URI is also handed to the compiler directly; CMake's complaint that it is no http address is
    # expected.
    target_compile_definitions(${target} PUBLIC JucePlugin_LV2URI="${ARG_LV2_URI}")
    target_link_libraries(${target}
        PRIVATE
            ${LW_JUCE_MODULES}
        PUBLIC
            juce::juce_recommended_config_flags
            juce::juce_recommended_lto_flags
            # Link-time optimisation on as many threads as the machine has, rather than GCC's serial
            # default (the same partitions, so the same code, in a fraction of the time).
            $<$<CONFIG:Release>:-flto=auto>
            juce::juce_recommended_warning_flags)

    # Where the built deliverables land.
    set(artefacts "${CMAKE_BINARY_DIR}/${target}_artefacts/${CMAKE_BUILD_TYPE}")
    set(vst3_bundle "${artefacts}/VST3/${ARG_NAME}.vst3")
    set(lv2_bundle "${artefacts}/LV2/${ARG_NAME}.lv2")
    set(standalone_dir "${artefacts}/Standalone")

    # The LV2 bundle: our own entry around the same shared code (cmake/LwLv2.cmake).
    lw_add_lv2_bundle(${target} NAME "${ARG_NAME}" URI "${ARG_LV2_URI}" BUNDLE "${lv2_bundle}" CLASS "${LW_LV2_CLASS}")

    # The web-view process beside each deliverable: inside the bundle next to the module's .so,
    # and next to the standalone program. The editor looks for it as a sibling of the running module.
    # Copied whenever lw-webview changes, also when the module itself needs no new link.
    set(vst3_webview "${vst3_bundle}/Contents/x86_64-linux/lw-webview")
    set(standalone_webview "${standalone_dir}/lw-webview")
    add_custom_command(OUTPUT "${vst3_webview}" "${standalone_webview}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${vst3_bundle}/Contents/x86_64-linux" "${standalone_dir}"
        COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:lw-webview>" "${vst3_webview}"
        COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:lw-webview>" "${standalone_webview}"
        DEPENDS lw-webview
        VERBATIM)
    add_custom_target(${target}_webview ALL DEPENDS "${vst3_webview}" "${standalone_webview}")
    add_dependencies(${target}_VST3 ${target}_webview)
    add_dependencies(${target}_Standalone ${target}_webview)

    set(${target}_VST3_BUNDLE "${vst3_bundle}" PARENT_SCOPE)
    set(${target}_LV2_BUNDLE "${lv2_bundle}" PARENT_SCOPE)
    set(${target}_STANDALONE_DIR "${standalone_dir}" PARENT_SCOPE)
    set(${target}_LV2_URI "${ARG_LV2_URI}" PARENT_SCOPE)
    set(${target}_COMMAND "${ARG_COMMAND}" PARENT_SCOPE)
    set(${target}_NAME "${ARG_NAME}" PARENT_SCOPE)
    set(${target}_SETTINGS_NAME "${ARG_SETTINGS_NAME}" PARENT_SCOPE)
    set(${target}_FOLDER "${ARG_FOLDER}" PARENT_SCOPE)
    set_property(GLOBAL APPEND PROPERTY LW_EDITIONS ${target})
endfunction()
