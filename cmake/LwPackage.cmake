# What ships: the licences inside every deliverable, the install rules of every edition and of
# the render tool, and the Debian package CPack makes from them.
#
#   lw_ship_edition(<target>)   after lw_add_edition(<target> ...): the fonts' licence texts and
#                               the copyright notice into its VST3 bundle (Contents/Resources/
#                               licences), its LV2 bundle (licences/) and its standalone folder
#                               (licences/); its install rules (bundles into lib/vst3 and lib/lv2,
#                               the standalone folder into lib/<command> with bin/<command> a link
#                               to it, the desktop entry, the icon and the man page)
#   lw_ship_package()           once, after every edition: the render tool, the docs and CPack
#
# `cmake --build <tree> --target package` (or `cpack -G DEB` in the tree) packs the built files
# without building anything again.

include(GNUInstallDirs)

set(LW_PACKAGE_NAME fenwild-murr-kest)
set(LW_PACKAGE_VERSION "${PROJECT_VERSION}-1")   # a Debian revision after the one version
set(LW_LICENCE_FILES
    "${CMAKE_SOURCE_DIR}/editions/kest/web/fonts-licences/Italiana-OFL.txt"
    "${CMAKE_SOURCE_DIR}/editions/kest/web/fonts-licences/Montserrat-OFL.txt")
set(LW_PACKAGING "${CMAKE_SOURCE_DIR}/packaging")
set(LW_PACKAGE_STAGE "${CMAKE_BINARY_DIR}/packaging")

# The copyright notice, in Debian's machine-readable form; the same text goes into every bundle.
configure_file("${LW_PACKAGING}/copyright.in" "${LW_PACKAGE_STAGE}/copyright" @ONLY)
list(APPEND LW_LICENCE_FILES "${LW_PACKAGE_STAGE}/copyright")

# The binaries of a tree of installed files, stripped as Debian wants them (the build keeps its
# symbols for the tests and profilers; only the packed copy loses them).
set(LW_STRIP_SCRIPT "${CMAKE_SOURCE_DIR}/cmake/LwStripInstalled.cmake")

function(lw_ship_edition target)
    set(name "${${target}_NAME}")
    set(command "${${target}_COMMAND}")
    set(vst3 "${${target}_VST3_BUNDLE}")
    set(lv2 "${${target}_LV2_BUNDLE}")
    set(standalone "${${target}_STANDALONE_DIR}")
    if(NOT name OR NOT command OR NOT vst3 OR NOT lv2 OR NOT standalone)
        message(FATAL_ERROR "lw_ship_edition(${target}): call lw_add_edition(${target} ...) first")
    endif()

    # The standalone program is our application class around the framework's standalone window
    # (Shared/vst3/standalone): it answers --help and --version, refuses to start without a
    # display, saves its settings on SIGTERM and SIGINT and says when no audio device is open.
    target_sources(${target}_Standalone PRIVATE "${CMAKE_SOURCE_DIR}/Shared/vst3/standalone/LwStandaloneApp.cpp")
    target_compile_definitions(${target}_Standalone PRIVATE
        JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1 JUCE_USE_CUSTOM_PLUGIN_STANDALONE_ENTRYPOINT=1)

    # The licences beside the files they cover, in every deliverable.
    set(places
        "${target}_VST3" "${vst3}/Contents/Resources/licences"
        "${target}_LV2" "${lv2}/licences"
        "${target}_Standalone" "${standalone}/licences")
    while(places)
        list(POP_FRONT places built folder)
        if(TARGET ${built})
            add_custom_command(TARGET ${built} POST_BUILD
                COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
                COMMAND ${CMAKE_COMMAND} -E copy_if_different ${LW_LICENCE_FILES} "${folder}"
                VERBATIM)
        endif()
    endwhile()

    install(DIRECTORY "${vst3}" DESTINATION "${CMAKE_INSTALL_LIBDIR}/vst3" USE_SOURCE_PERMISSIONS)
    install(DIRECTORY "${lv2}" DESTINATION "${CMAKE_INSTALL_LIBDIR}/lv2" USE_SOURCE_PERMISSIONS)
    # The program finds its web-view process beside itself through /proc/self/exe, so the link
    # in bin leads to the folder that holds both.
    install(DIRECTORY "${standalone}/" DESTINATION "${CMAKE_INSTALL_LIBDIR}/${command}" USE_SOURCE_PERMISSIONS)
    install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        file(CREATE_LINK \"../${CMAKE_INSTALL_LIBDIR}/${command}/${name}\"
             \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${command}\" SYMBOLIC)")

    # Desktop entry, icon and man page, named by the command.
    set(LW_EDITION_NAME "${name}")
    set(LW_EDITION_COMMAND "${command}")
    string(TOUPPER "${command}" LW_EDITION_COMMAND_UPPER)
    set(LW_VERSION "${PROJECT_VERSION}")
    configure_file("${LW_PACKAGING}/standalone.desktop.in" "${LW_PACKAGE_STAGE}/${command}.desktop" @ONLY)
    configure_file("${LW_PACKAGING}/standalone.1.in" "${LW_PACKAGE_STAGE}/${command}.1" @ONLY)
    install(FILES "${LW_PACKAGE_STAGE}/${command}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
    install(FILES "${LW_PACKAGING}/icon.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
            RENAME "${command}.svg")
    lw_install_man_page("${LW_PACKAGE_STAGE}/${command}.1")
    # The editions the package carries, one "target<TAB>name<TAB>command<TAB>LV2 URI" line each,
    # for its check and for run.sh.
    set_property(GLOBAL APPEND PROPERTY LW_SHIPPED "${target}\t${name}\t${command}\t${${target}_LV2_URI}")
endfunction()

# A man page, gzipped at install time (-n: no name or time in it, so the package is the same
# each time).
function(lw_install_man_page page)
    get_filename_component(file "${page}" NAME)
    install(CODE "set(to \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
        file(MAKE_DIRECTORY \"\${to}\")
        execute_process(COMMAND gzip -9n -c \"${page}\" OUTPUT_FILE \"\${to}/${file}.gz\" COMMAND_ERROR_IS_FATAL ANY)")
endfunction()

function(lw_ship_package)
    get_property(shipped GLOBAL PROPERTY LW_SHIPPED)
    string(REPLACE ";" "\n" shipped "${shipped}")
    file(WRITE "${LW_PACKAGE_STAGE}/editions.txt" "${shipped}\n")
    install(TARGETS fenwild-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
    lw_install_man_page("${LW_PACKAGING}/fenwild-render.1")

    set(doc "${CMAKE_INSTALL_DATADIR}/doc/${LW_PACKAGE_NAME}")
    configure_file("${LW_PACKAGING}/changelog.Debian.in" "${LW_PACKAGE_STAGE}/changelog.Debian" @ONLY)
    install(FILES "${LW_PACKAGE_STAGE}/copyright" DESTINATION "${doc}")
    install(CODE "set(to \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${doc}\")
        file(MAKE_DIRECTORY \"\${to}\")
        execute_process(COMMAND gzip -9n -c \"${LW_PACKAGE_STAGE}/changelog.Debian\" OUTPUT_FILE \"\${to}/changelog.Debian.gz\" COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND gzip -9n -c \"${CMAKE_SOURCE_DIR}/CHANGELOG.md\" OUTPUT_FILE \"\${to}/changelog.gz\" COMMAND_ERROR_IS_FATAL ANY)")
    # Last: strip what was installed and give every file Debian's permissions.
    install(CODE "set(LW_ROOT \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
        include(\"${LW_STRIP_SCRIPT}\")")

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME "${LW_PACKAGE_NAME}")
    set(CPACK_PACKAGE_VENDOR "${LW_COMPANY_NAME}")
    set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
    set(CPACK_PACKAGE_CONTACT "Larkwend <packages@larkwend.invalid>")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")
    set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
    set(CPACK_DEBIAN_PACKAGE_SECTION sound)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo reverb plug-in (VST3, LV2) and standalone program")
    # CPack puts the summary above this as the synopsis line.
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Fenwild Murr Kest by Larkwend is a stereo reverb with four controls (decay,
size, tone and mix) over a reverb engine of five flavours, with a face drawn
as a web page. This package holds the VST3 and LV2 plug-ins for digital
audio workstations, the standalone program, which plays the audio input
through the reverb, and fenwild-render, which renders audio files through it
offline.")
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    # The web view's runtime is opened by the helper at run time through what it links.
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2")
    set(CPACK_STRIP_FILES OFF)   # LwStripInstalled strips every binary, the bundles' included
    set(CPACK_SET_DESTDIR OFF)
    set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}/package")
    include(CPack)
endfunction()
