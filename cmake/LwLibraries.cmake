# The product's code as three libraries, each compiled once and linked both into the plug-in and
# into lw_core (for the tests and tools):
#
#   lw_shell    Shared/vst3          the shell, the frame, the editor and the edition adapter; its
#                                    only include roots are its own four folders, so the compiler
#                                    refuses any include of a reverb or an edition
#   lw_reverb   Shared/reverb        the reverb; sees the frame through lw_shell
#   lw_edition  editions/kest        the small edition: its descriptor, its engine factory, its face
#   lw_edition_murr  editions/murr   the full edition: its table, its descriptor, its face
#
# They are object libraries compiled against the framework's headers only: whoever links them
# brings the framework (the plug-in its own copy, lw_core another), so the framework is never
# linked twice into one binary. The framework's headers depend on none of the settings that
# differ between those copies (hosting, wrapper formats), so one compile serves both.

# The framework's headers and module settings, without its sources.
add_library(lw_juce_api INTERFACE)
foreach(module IN LISTS LW_JUCE_MODULES)
    target_include_directories(lw_juce_api INTERFACE $<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(lw_juce_api INTERFACE $<TARGET_PROPERTY:${module},INTERFACE_COMPILE_DEFINITIONS>)
endforeach()
target_compile_definitions(lw_juce_api INTERFACE ${LW_JUCE_DEFINITIONS})

# How the product's own code is compiled: as the plug-in compiles its shared code (hidden symbols,
# position-independent, link-time optimisable), with objects that also hold ordinary machine code
# so that the tests and tools, linked without link-time optimisation, run the same code as before.
# NO_FRAMEWORK: plain C++ that needs none of the framework's headers.
function(lw_product_library target)
    cmake_parse_arguments(ARG "NO_FRAMEWORK" "" "SOURCES" ${ARGN})
    add_library(${target} OBJECT ${ARG_SOURCES})
    if(NOT ARG_NO_FRAMEWORK)
        target_link_libraries(${target} PUBLIC lw_juce_api)
    endif()
    target_link_libraries(${target} PUBLIC lw_build_flags PRIVATE juce::juce_recommended_warning_flags)
    target_compile_options(${target} PRIVATE ${LW_WARNINGS} $<$<CONFIG:Release>:-flto -ffat-lto-objects>)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# The messages between the editor and its web-view process, and how processes are started: plain
# C++, shared by the shell and the web-view process, which has no framework at all.
lw_product_library(lw_webview_protocol NO_FRAMEWORK SOURCES "${CMAKE_SOURCE_DIR}/Shared/vst3/editor/webview/LwWebViewProtocol.cpp"
                                                          "${CMAKE_SOURCE_DIR}/Shared/vst3/editor/webview/LwWebViewProcess.cpp")

file(GLOB_RECURSE LW_SHELL_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/Shared/vst3/*.cpp")
# The web-view process, the protocol and process starting (their own library), the standalone
# program's application (compiled into the standalone programs alone) and the LV2 entry
# (compiled into each LV2 module) are not the shell's.
list(FILTER LW_SHELL_SOURCES EXCLUDE REGEX "/Shared/vst3/editor/webview/host/|/LwWebViewProtocol\\.cpp$|/LwWebViewProcess\\.cpp$|/Shared/vst3/standalone/|/Shared/vst3/lv2/")
lw_product_library(lw_shell SOURCES ${LW_SHELL_SOURCES})
foreach(part shell frame editor adapter)
    target_include_directories(lw_shell PUBLIC "${CMAKE_SOURCE_DIR}/Shared/vst3/${part}")
endforeach()
target_link_libraries(lw_shell PUBLIC lw_webview_protocol)
# The VST3 SDK's interface headers (shipped with the framework), for the one host call the shell
# makes itself (shell/LwHostValues.cpp).
target_include_directories(lw_shell PRIVATE "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
# The plug-in's name as the build gives it (JUCE's own macro; the plug-in defines it the same way).
target_compile_definitions(lw_shell PRIVATE JucePlugin_Name="${LW_PRODUCT_NAME}")

file(GLOB LW_REVERB_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/Shared/reverb/*.cpp")
lw_product_library(lw_reverb SOURCES ${LW_REVERB_SOURCES})
target_link_libraries(lw_reverb PUBLIC lw_shell)
# Others name the reverb's headers as "reverb/...".
target_include_directories(lw_reverb INTERFACE "${CMAKE_SOURCE_DIR}/Shared")

file(GLOB LW_EDITION_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/editions/kest/*.cpp")
lw_product_library(lw_edition SOURCES ${LW_EDITION_SOURCES})
target_link_libraries(lw_edition PUBLIC lw_reverb lw_shell lw_web_data)
# Tests and tools name the edition's headers bare ("Plugin.h").
target_include_directories(lw_edition PUBLIC "${CMAKE_SOURCE_DIR}/editions/kest")

# The full edition. Its entry point (editions/murr/entry) goes into its own plug-in only, so the
# tests and tools hold both editions side by side.
file(GLOB LW_MURR_EDITION_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/editions/murr/*.cpp")
lw_product_library(lw_edition_murr SOURCES ${LW_MURR_EDITION_SOURCES})
target_link_libraries(lw_edition_murr PUBLIC lw_reverb lw_shell lw_web_data_murr)
target_include_directories(lw_edition_murr PUBLIC "${CMAKE_SOURCE_DIR}/editions/murr")
set(LW_MURR_LIBRARIES lw_edition_murr lw_reverb lw_shell lw_webview_protocol)

# What a binary links to hold the whole product. Object libraries hand their objects only to
# targets that link them directly, so each of those names all four.
set(LW_PRODUCT_LIBRARIES lw_edition lw_reverb lw_shell lw_webview_protocol)
