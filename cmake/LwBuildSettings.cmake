# Settings every target that compiles the framework or the product's code shares.

# Module settings used by every target that compiles JUCE, and by code compiled against its headers.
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

# LW_SANITIZE: AddressSanitizer and UndefinedBehaviorSanitizer. LW_TSAN: ThreadSanitizer (it
# cannot be combined with AddressSanitizer). Either one builds the unit suites only.
option(LW_TSAN "Build with ThreadSanitizer" OFF)
if(LW_SANITIZE AND LW_TSAN)
    message(FATAL_ERROR "LW_SANITIZE and LW_TSAN exclude each other: use one build tree for each")
endif()
if(LW_SANITIZE)
    set(LW_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(LW_TSAN)
    set(LW_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
    # Like the AddressSanitizer tree, this one builds the unit suites and nothing else.
    set(LW_SANITIZE ON)
endif()

# lw_build_flags: how every piece of the product's code and the framework beside it is compiled
# and linked (optimisation, and the sanitizers in their trees).
add_library(lw_build_flags INTERFACE)
target_link_libraries(lw_build_flags INTERFACE juce::juce_recommended_config_flags)
if(LW_SANITIZER_FLAGS)
    target_compile_options(lw_build_flags INTERFACE ${LW_SANITIZER_FLAGS})
    target_link_options(lw_build_flags INTERFACE ${LW_SANITIZER_FLAGS})
endif()
