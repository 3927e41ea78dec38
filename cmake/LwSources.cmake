# The product's own C++ sources, shared by the plug-in targets and lw_core.
# New files are picked up by globbing, so each area owns only its folder.
file(GLOB_RECURSE LW_PRODUCT_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/Shared/vst3/*.cpp"
    "${CMAKE_SOURCE_DIR}/vst3/Source/*.cpp")
# The web-view process is its own executable (GTK/WebKit); it never links into the module.
list(FILTER LW_PRODUCT_SOURCES EXCLUDE REGEX "/Shared/vst3/webview/host/")

set(LW_INCLUDE_DIRS
    "${CMAKE_SOURCE_DIR}/Shared/vst3"
    "${CMAKE_SOURCE_DIR}/vst3/Source")

# Module settings used by every target that compiles JUCE.
set(LW_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_MODAL_LOOPS_PERMITTED=1)

set(LW_JUCE_MODULES
    juce::juce_audio_utils
    juce::juce_audio_processors
    juce::juce_gui_extra
    juce::juce_dsp)

# Strict warnings on our own code.
set(LW_WARNINGS -Wall -Wextra -Wshadow -Wno-unused-parameter)
set_source_files_properties(${LW_PRODUCT_SOURCES} PROPERTIES COMPILE_OPTIONS "${LW_WARNINGS}")
