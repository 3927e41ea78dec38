# The editor's CPU benchmark is not a timed test; this only shows that it runs to the end.
find_program(LW_XVFB_RUN xvfb-run)
if(TARGET editor-cpu AND LW_XVFB_RUN)
    add_test(NAME bench.editor_cpu.smoke
        COMMAND ${LW_XVFB_RUN} -a -s "-screen 0 1600x1000x24" $<TARGET_FILE:editor-cpu> --seconds 1 --settle 0.5)
    set_tests_properties(bench.editor_cpu.smoke PROPERTIES LABELS "tool" TIMEOUT 120 RESOURCE_LOCK desktop)
endif()
