# The full edition's page: every file its module serves, each under its own file name (the
# name the page asks for). The shared scripts come from Shared/web, the page's own from here;
# the four font files are the build's copies (LW_FONT_FILES, cmake/LwWebResources.cmake).
#
#   include(editions/murr/web/files.cmake)   then LW_MURR_WEB_FILES lists them in serving order

set(LW_MURR_WEB_DIR "${CMAKE_CURRENT_LIST_DIR}")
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
    "${LW_MURR_WEB_DIR}/murr-table.js"
    "${LW_MURR_WEB_DIR}/murr-scene.js"
    "${LW_MURR_WEB_DIR}/murr-face.js"
    "${LW_MURR_WEB_DIR}/murr-face.css"
    ${LW_FONT_FILES})
