# lw_core: JUCE (with its VST3 hosting, so the host-level test can load the built module from
# disk) plus the product's libraries in one static library, linked by every test and tool.
add_library(lw_core STATIC)
target_link_libraries(lw_core
    PRIVATE
        ${LW_JUCE_MODULES}
    PUBLIC
        ${LW_PRODUCT_LIBRARIES}
        lw_edition_murr
        lw_build_flags
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS   # Debian's JUCE decodes images with the system libpng/libjpeg
        juce::juce_recommended_warning_flags)
target_compile_definitions(lw_core
    PUBLIC
        ${LW_JUCE_DEFINITIONS}
        JUCE_PLUGINHOST_VST3=1
        JUCE_STANDALONE_APPLICATION=0
        JucePlugin_Name="${LW_PRODUCT_NAME}"
        JucePlugin_Manufacturer="${LW_COMPANY_NAME}"
        JucePlugin_VersionString="${PROJECT_VERSION}"
    INTERFACE
        $<TARGET_PROPERTY:lw_core,COMPILE_DEFINITIONS>)
target_include_directories(lw_core INTERFACE $<TARGET_PROPERTY:lw_core,INCLUDE_DIRECTORIES>)
# The product's objects also carry link-time-optimisable code for the plug-in; what links lw_core
# uses their ordinary machine code.
target_link_options(lw_core INTERFACE $<$<CONFIG:Release>:-fno-lto>)
set_target_properties(lw_core PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
