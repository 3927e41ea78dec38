# lw_core: JUCE plus the product's code in one static library, compiled once and linked by
# every test and tool. It also carries JUCE's VST3 hosting, so the host-level test can load
# the built module from disk.
add_library(lw_core STATIC ${LW_PRODUCT_SOURCES})
target_include_directories(lw_core PUBLIC ${LW_INCLUDE_DIRS})
target_link_libraries(lw_core
    PRIVATE
        ${LW_JUCE_MODULES}
    PUBLIC
        lw_web_data
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS   # Debian's JUCE decodes images with the system libpng/libjpeg
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)
target_compile_definitions(lw_core
    PUBLIC
        ${LW_JUCE_DEFINITIONS}
        JUCE_PLUGINHOST_VST3=1
        JUCE_STANDALONE_APPLICATION=0
        JucePlugin_Name="Fenwild Murr Kest"
        JucePlugin_Manufacturer="Larkwend"
        JucePlugin_VersionString="0.2.0"
    INTERFACE
        $<TARGET_PROPERTY:lw_core,COMPILE_DEFINITIONS>)
target_include_directories(lw_core INTERFACE $<TARGET_PROPERTY:lw_core,INCLUDE_DIRECTORIES>)
set_target_properties(lw_core PROPERTIES POSITION_INDEPENDENT_CODE TRUE)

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
if(LW_SANITIZER_FLAGS)
    target_compile_options(lw_core PUBLIC ${LW_SANITIZER_FLAGS})
    target_link_options(lw_core PUBLIC ${LW_SANITIZER_FLAGS})
endif()
