# The offline render tool, run as a user runs it: files in, files out, exit codes, signals and
# batches. The sanitizer build runs the damaged-input files through its own build of the tool,
# with the unit suites.
if(LW_SANITIZE)
    set(LW_RENDER_TEST_SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/render/MalformedInputTest.cpp")
    set(LW_RENDER_TEST_LABEL unit)
else()
    set(LW_RENDER_TEST_SOURCES
        "${CMAKE_CURRENT_SOURCE_DIR}/render/RenderToolTest.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/render/MalformedInputTest.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/render/StopAndBatchTest.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/render/BenchArgumentsTest.cpp")
    set(LW_RENDER_TEST_LABEL tool)
endif()
add_executable(lw_render_tests ${LW_RENDER_TEST_SOURCES})
target_link_libraries(lw_render_tests PRIVATE lw_core PkgConfig::SNDFILE GTest::gtest GTest::gtest_main)
target_include_directories(lw_render_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support")
target_compile_options(lw_render_tests PRIVATE ${LW_WARNINGS})
target_compile_definitions(lw_render_tests PRIVATE
    LW_RENDER_TOOL="$<TARGET_FILE:fenwild-render>" LW_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(lw_render_tests fenwild-render)
if(NOT LW_SANITIZE)
    target_compile_definitions(lw_render_tests PRIVATE LW_BENCH_TOOL="$<TARGET_FILE:fenwild-bench>")
    add_dependencies(lw_render_tests fenwild-bench)
endif()
gtest_discover_tests(lw_render_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${LW_RENDER_TEST_LABEL}" TIMEOUT 300)

# The browser preview's script on a fresh copy of the tracked files, checked in Chromium.
find_program(LW_NODE NAMES node nodejs)
if(LW_NODE AND NOT LW_SANITIZE)
    add_test(NAME preview.script
        COMMAND "${LW_NODE}" --test "${CMAKE_SOURCE_DIR}/tests/render/preview.test.js"
        WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}")
    set_tests_properties(preview.script PROPERTIES LABELS browser TIMEOUT 300 RESOURCE_LOCK desktop)
endif()
