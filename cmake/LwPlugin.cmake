# The deliverables from one source set: "Fenwild Murr Kest.vst3", "Fenwild Murr Kest.lv2" and
# the standalone program "Fenwild Murr Kest".
#
# The LV2 URI names the plug-in in every host's saved session, so it never changes: a URN under
# the maker's name rather than a web address, since the maker has no domain of its own to vouch
# for one. It is written out here, not derived from the version or the build.
set(LW_LV2_URI "urn:larkwend:fenwild-murr-kest")
# What JUCE's LV2 client leaves out of the bundle's description: the plug-in's class and each
# parameter's unit (LV2's units for the descriptor's "s" and "%"), added after its helper ran.
set(LW_LV2_CLASS "ReverbPlugin")
set(LW_LV2_UNITS "decay=s,size=pc,damping=pc,mix=pc")
juce_add_plugin(FenwildMurrKest
    PRODUCT_NAME "${LW_PRODUCT_NAME}"
    COMPANY_NAME "${LW_COMPANY_NAME}"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    VERSION ${PROJECT_VERSION}
    PLUGIN_MANUFACTURER_CODE Lwrk
    PLUGIN_CODE Mkst
    FORMATS VST3 LV2 Standalone
    LV2URI "${LW_LV2_URI}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Fx Reverb
    COPY_PLUGIN_AFTER_BUILD FALSE)

# The product's code, compiled once in its own libraries, goes into the plug-in's shared code.
target_link_libraries(FenwildMurrKest PRIVATE ${LW_PRODUCT_LIBRARIES})
# The standalone offers JACK (a JACK server or PipeWire's) beside ALSA. JUCE loads libjack only
# when it looks for devices, so the program still starts where JACK is missing.
target_compile_definitions(FenwildMurrKest PUBLIC JUCE_JACK=1 JUCE_ALSA=1)
target_compile_definitions(FenwildMurrKest PUBLIC ${LW_JUCE_DEFINITIONS})
# Debian's JUCE reads its own fallback (the product name) before the LV2URI it generated, so the
# URI is also handed to the compiler directly; CMake's complaint that it is no http address is
# expected.
target_compile_definitions(FenwildMurrKest PUBLIC JucePlugin_LV2URI="${LW_LV2_URI}")
target_link_libraries(FenwildMurrKest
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
set(LW_VST3_BUNDLE "${CMAKE_BINARY_DIR}/FenwildMurrKest_artefacts/${CMAKE_BUILD_TYPE}/VST3/Fenwild Murr Kest.vst3")
set(LW_LV2_BUNDLE "${CMAKE_BINARY_DIR}/FenwildMurrKest_artefacts/${CMAKE_BUILD_TYPE}/LV2/Fenwild Murr Kest.lv2")
set(LW_STANDALONE_DIR "${CMAKE_BINARY_DIR}/FenwildMurrKest_artefacts/${CMAKE_BUILD_TYPE}/Standalone")

# After JUCE's helper (added with the target above, so it runs first) has written the Turtle files.
add_custom_command(TARGET FenwildMurrKest_LV2 POST_BUILD
    COMMAND ${CMAKE_COMMAND} "-DBUNDLE=${LW_LV2_BUNDLE}" "-DURI=${LW_LV2_URI}" "-DCLASS=${LW_LV2_CLASS}"
            "-DUNITS=${LW_LV2_UNITS}" -P "${CMAKE_CURRENT_LIST_DIR}/LwLv2Turtle.cmake"
    VERBATIM)
