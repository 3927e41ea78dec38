# The face's scripts under node's own test runner, and its pages in headless Chromium.
# Test files are passed by name: node 18 (Debian's) and node 20+ both take explicit file lists.

find_program(LW_NODE NAMES node nodejs)
if(NOT LW_NODE)
    message(WARNING "node not found: the script and page tests are not registered")
    return()
endif()

file(GLOB_RECURSE LW_JS_UNIT_TESTS CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/js/*.test.js")
if(LW_JS_UNIT_TESTS)
    list(SORT LW_JS_UNIT_TESTS)
    add_test(NAME js_unit
        COMMAND "${LW_NODE}" --test ${LW_JS_UNIT_TESTS}
        WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}")
    # A few seconds here, but well over a minute on two busy cores: the reverb runs are long.
    set_tests_properties(js_unit PROPERTIES LABELS js TIMEOUT 600)
endif()

file(GLOB LW_BROWSER_TESTS CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/browser/*.test.js")
if(LW_BROWSER_TESTS)
    list(SORT LW_BROWSER_TESTS)
    add_test(NAME browser
        COMMAND "${LW_NODE}" --test ${LW_BROWSER_TESTS}
        WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}")
    # Chromium competes for the CPU with the desktop tests; on a small machine they take turns.
    set_tests_properties(browser PROPERTIES LABELS browser TIMEOUT 900 RESOURCE_LOCK desktop)
endif()
