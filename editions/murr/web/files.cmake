# The full edition's page: every file its module serves, each under its own file name (the
# name the page asks for). The shared scripts come from Shared/web, the page's own from here,
# the table from the build's table tool when it has one (LW_MURR_TABLE_JS, else the copy
# committed here), and the four font files are the build's copies (LW_FONT_FILES).
#
#   include(editions/murr/web/files.cmake)   then LW_MURR_WEB_FILES lists them in loading order
#
# Only these: the page's folder also holds links to the shared files and the fonts (placed by
# scripts/place-face.sh for the browser), which a glob of the folder would embed twice.

set(LW_MURR_WEB_DIR "${CMAKE_CURRENT_LIST_DIR}")
if(NOT LW_MURR_TABLE_JS)
    set(LW_MURR_TABLE_JS "${LW_MURR_WEB_DIR}/murr-table.js")
endif()
set(LW_MURR_WEB_FILES
    "${LW_MURR_WEB_DIR}/index.html"
    "${CMAKE_SOURCE_DIR}/Shared/web/lw-host.js"
    "${CMAKE_SOURCE_DIR}/Shared/web/lw-window.js"
    "${CMAKE_SOURCE_DIR}/Shared/web/fenwild.js"
    "${CMAKE_SOURCE_DIR}/Shared/web/fenwild-audio.js"
    "${CMAKE_SOURCE_DIR}/Shared/web/fenwild-worklet.js"
    "${CMAKE_SOURCE_DIR}/Shared/web/murr-dsp.js"
    "${CMAKE_SOURCE_DIR}/Shared/web/lw-kest.js"
    "${CMAKE_SOURCE_DIR}/Shared/web/lw-kest.css"
    "${LW_MURR_TABLE_JS}"
    "${LW_MURR_WEB_DIR}/murr-scene.js"
    "${LW_MURR_WEB_DIR}/murr-face.js"
    "${LW_MURR_WEB_DIR}/murr-face.css"
    ${LW_FONT_FILES})
