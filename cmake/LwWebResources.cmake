# The face's fifteen files, compiled into each deliverable as binary resources.
# Scripts and style sheets come from the source tree; the two fonts come from their npm
# packages (installed by the set-up scripts) and are placed under the names the page uses,
# Montserrat's variable-weight file three times.

set(LW_WEB_SHARED "${CMAKE_SOURCE_DIR}/Shared/web")
set(LW_WEB_EDITION "${CMAKE_SOURCE_DIR}/editions/kest/web")
set(LW_FONT_DIR "${CMAKE_BINARY_DIR}/web-fonts")

# Once the face is complete every file must be there; a missing one fails the build.
option(LW_REQUIRE_FACE "Fail the build when any of the face's files is missing" ON)

set(LW_WEB_FILES
    "${LW_WEB_EDITION}/index.html"
    "${LW_WEB_SHARED}/lw-host.js"
    "${LW_WEB_SHARED}/lw-window.js"
    "${LW_WEB_SHARED}/fenwild.js"
    "${LW_WEB_SHARED}/lw-kest.js"
    "${LW_WEB_SHARED}/lw-kest.css"
    "${LW_WEB_EDITION}/murr-kest.js"
    "${LW_WEB_EDITION}/murr-kest.css"
    "${LW_WEB_SHARED}/fenwild-audio.js"
    "${LW_WEB_SHARED}/fenwild-worklet.js"
    "${LW_WEB_SHARED}/murr-dsp.js")

set(LW_ITALIANA_SOURCE "${CMAKE_SOURCE_DIR}/node_modules/@fontsource/italiana/files/italiana-latin-400-normal.woff2")
set(LW_MONTSERRAT_SOURCE "${CMAKE_SOURCE_DIR}/node_modules/@fontsource-variable/montserrat/files/montserrat-latin-wght-normal.woff2")
set(LW_FONT_FILES)
if(EXISTS "${LW_ITALIANA_SOURCE}")
    configure_file("${LW_ITALIANA_SOURCE}" "${LW_FONT_DIR}/Italiana-n400.woff2" COPYONLY)
    list(APPEND LW_FONT_FILES "${LW_FONT_DIR}/Italiana-n400.woff2")
elseif(LW_REQUIRE_FACE)
    message(FATAL_ERROR "Font missing: ${LW_ITALIANA_SOURCE} (run scripts/setup.sh, which installs the npm packages)")
endif()
if(EXISTS "${LW_MONTSERRAT_SOURCE}")
    foreach(weight 400 500 600)
        configure_file("${LW_MONTSERRAT_SOURCE}" "${LW_FONT_DIR}/Montserrat-n${weight}.woff2" COPYONLY)
        list(APPEND LW_FONT_FILES "${LW_FONT_DIR}/Montserrat-n${weight}.woff2")
    endforeach()
elseif(LW_REQUIRE_FACE)
    message(FATAL_ERROR "Font missing: ${LW_MONTSERRAT_SOURCE} (run scripts/setup.sh, which installs the npm packages)")
endif()

set(LW_WEB_PRESENT)
foreach(file IN LISTS LW_WEB_FILES)
    if(EXISTS "${file}")
        list(APPEND LW_WEB_PRESENT "${file}")
    elseif(LW_REQUIRE_FACE)
        message(FATAL_ERROR "Face file missing: ${file}")
    endif()
endforeach()
list(APPEND LW_WEB_PRESENT ${LW_FONT_FILES})

if(NOT LW_WEB_PRESENT)
    message(FATAL_ERROR "None of the face's files is there to embed: ${LW_WEB_EDITION}, ${LW_WEB_SHARED}")
endif()

juce_add_binary_data(lw_web_data
    HEADER_NAME LwWebData.h
    NAMESPACE LwWebData
    SOURCES ${LW_WEB_PRESENT})
set_target_properties(lw_web_data PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
# The framework's step looks only at its list of files; this one also sees their content, so an
# edited page is embedded by the next build.
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_lw_web_data/JuceLibraryCode/BinaryData1.cpp"
    APPEND DEPENDS ${LW_WEB_PRESENT})

# The full edition's page: the files its folder lists (editions/murr/web/files.cmake), with its
# parameter table as lw-murr-table writes it from the edition's C++ table. The copy
# committed beside the page (for the browser) is the same text; a test holds the two equal.
set(LW_MURR_WEB "${CMAKE_SOURCE_DIR}/editions/murr/web")
set(LW_MURR_TABLE_JS "${CMAKE_BINARY_DIR}/murr-web/murr-table.js")

juce_add_console_app(lw-murr-table PRODUCT_NAME "lw-murr-table")
target_sources(lw-murr-table PRIVATE
    "${CMAKE_SOURCE_DIR}/tools/edition-table/MurrTableMain.cpp"
    "${CMAKE_SOURCE_DIR}/editions/murr/MurrTable.cpp"
    "${CMAKE_SOURCE_DIR}/Shared/reverb/MurrSettings.cpp"
    "${CMAKE_SOURCE_DIR}/Shared/vst3/frame/LwSettingInfo.cpp")
target_include_directories(lw-murr-table PRIVATE
    "${CMAKE_SOURCE_DIR}/editions/murr"
    "${CMAKE_SOURCE_DIR}/Shared"
    "${CMAKE_SOURCE_DIR}/Shared/vst3/frame"
    "${CMAKE_SOURCE_DIR}/Shared/vst3/shell")
target_compile_definitions(lw-murr-table PRIVATE ${LW_JUCE_DEFINITIONS})
target_link_libraries(lw-murr-table PRIVATE juce::juce_core juce::juce_audio_basics juce::juce_recommended_config_flags)

# The framework's resource step wants its files at configure time; the build writes it properly.
if(NOT EXISTS "${LW_MURR_TABLE_JS}")
    file(WRITE "${LW_MURR_TABLE_JS}" "")
endif()
add_custom_command(OUTPUT "${LW_MURR_TABLE_JS}"
    COMMAND lw-murr-table "${LW_MURR_TABLE_JS}"
    DEPENDS lw-murr-table
    COMMENT "The full edition's page table"
    VERBATIM)

# The page names its own files (and takes the table from LW_MURR_TABLE_JS).
include("${LW_MURR_WEB}/files.cmake")

juce_add_binary_data(lw_web_data_murr
    HEADER_NAME LwMurrWebData.h
    NAMESPACE LwMurrWebData
    SOURCES ${LW_MURR_WEB_FILES})
set_target_properties(lw_web_data_murr PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
# The framework's step looks only at its list of files; this one also sees their content, so a new
# table or an edited page is embedded by the next build.
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_lw_web_data_murr/JuceLibraryCode/BinaryData1.cpp"
    APPEND DEPENDS ${LW_MURR_WEB_FILES})
