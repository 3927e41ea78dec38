# Every test runs with a home folder of the build tree's own, never the user's: the web view,
# Chromium, fontconfig, GLib and the standalone program all write below HOME and the XDG
# folders. The folder is emptied before each CTest run (a fixture that every test requires),
# so what one run leaves cannot reach the next. Call once, after every test has been added.
function(lw_isolate_test_home)
    set(home "${CMAKE_CURRENT_BINARY_DIR}/test-home")
    set(environment
        "HOME=set:${home}"
        "XDG_CONFIG_HOME=set:${home}/.config"
        "XDG_CACHE_HOME=set:${home}/.cache"
        "XDG_DATA_HOME=set:${home}/.local/share"
        "XDG_STATE_HOME=set:${home}/.local/state")

    add_test(NAME test_home.prepare
        COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1/.config\" \"$1/.cache\" \"$1/.local/share\" \"$1/.local/state\""
                sh "${home}")
    set_tests_properties(test_home.prepare PROPERTIES FIXTURES_SETUP lw_test_home)

    # The tests added here directly.
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test IN LISTS tests)
        if(NOT test STREQUAL "test_home.prepare")
            set_property(TEST "${test}" APPEND PROPERTY ENVIRONMENT_MODIFICATION ${environment})
            set_property(TEST "${test}" APPEND PROPERTY FIXTURES_REQUIRED lw_test_home)
        endif()
    endforeach()

    # GoogleTest's discovered cases exist only when CTest runs: its include files define them
    # and name them in <target>_TESTS; this file, included after them, gives them the same.
    get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
    set(script "${CMAKE_CURRENT_BINARY_DIR}/lw_test_home.cmake")
    file(WRITE "${script}"
        "# Written by cmake/LwTestHome.cmake: the discovered GoogleTest cases get the test home.\n"
        "foreach(target ${targets})\n"
        "    foreach(test IN LISTS \${target}_TESTS)\n"
        "        set_tests_properties(\"\${test}\" PROPERTIES\n"
        "            ENVIRONMENT_MODIFICATION \"${environment}\" FIXTURES_REQUIRED lw_test_home)\n"
        "    endforeach()\n"
        "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
