# The two deliverables from one source set: "Fenwild Murr Kest.vst3" and the standalone
# program "Fenwild Murr Kest".
juce_add_plugin(FenwildMurrKest
    PRODUCT_NAME "Fenwild Murr Kest"
    COMPANY_NAME "Larkwend"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    VERSION 0.2.0
    PLUGIN_MANUFACTURER_CODE Lwrk
    PLUGIN_CODE Mkst
    FORMATS VST3 Standalone
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Fx Reverb
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_sources(FenwildMurrKest PRIVATE ${LW_PRODUCT_SOURCES})
# The standalone offers JACK (a JACK server or PipeWire's) beside ALSA. JUCE loads libjack only
# when it looks for devices, so the program still starts where JACK is missing.
target_compile_definitions(FenwildMurrKest PUBLIC JUCE_JACK=1 JUCE_ALSA=1)
target_include_directories(FenwildMurrKest PRIVATE ${LW_INCLUDE_DIRS})
target_compile_definitions(FenwildMurrKest PUBLIC ${LW_JUCE_DEFINITIONS})
target_link_libraries(FenwildMurrKest
    PRIVATE
        lw_web_data
        ${LW_JUCE_MODULES}
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_lto_flags
        # Link-time optimisation on as many threads as the machine has, rather than GCC's serial
        # default (the same partitions, so the same code, in a fraction of the time).
        $<$<CONFIG:Release>:-flto=auto>
        juce::juce_recommended_warning_flags)

# Where the built deliverables land.
get_target_property(LW_ARTEFACTS FenwildMurrKest JUCE_PLUGIN_ARTEFACT_FILE)
set(LW_VST3_BUNDLE "${CMAKE_BINARY_DIR}/FenwildMurrKest_artefacts/${CMAKE_BUILD_TYPE}/VST3/Fenwild Murr Kest.vst3")
set(LW_STANDALONE_DIR "${CMAKE_BINARY_DIR}/FenwildMurrKest_artefacts/${CMAKE_BUILD_TYPE}/Standalone")
