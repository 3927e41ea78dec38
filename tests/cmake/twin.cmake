# The browser preview's script reverb against the native engine, sample for sample: node runs
# the script processor, tools/twin-probe the engine.
find_program(LW_NODE NAMES node nodejs)
if(LW_NODE AND TARGET lw_twin_probe)
    add_test(NAME js_twin
        COMMAND "${CMAKE_COMMAND}" -E env "LW_TWIN_PROBE=$<TARGET_FILE:lw_twin_probe>"
                "${LW_NODE}" --test "${CMAKE_SOURCE_DIR}/tests/js/preview/twin.probe.js"
        WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}")
    set_tests_properties(js_twin PROPERTIES LABELS js TIMEOUT 300)
endif()
