# The benchmark is not a timed test; these only show that it runs to the end, on the built
# module and on the processor linked in.
add_test(NAME bench.smoke COMMAND fenwild-bench --seconds 0.2 --repeats 1)
add_test(NAME bench.smoke.in_process COMMAND fenwild-bench --seconds 0.2 --repeats 1 --in-process)
set_tests_properties(bench.smoke bench.smoke.in_process PROPERTIES LABELS "tool")
# The peer comparison's small LV2 host, with our own bundle standing in for the peer.
if(LW_LV2_BUNDLE)
    add_test(NAME bench.smoke.peer COMMAND fenwild-bench --seconds 0.2 --repeats 1 --in-process --block 32
                                           --peer "${LW_LV2_BUNDLE}" "${LW_LV2_URI}")
    set_tests_properties(bench.smoke.peer PROPERTIES LABELS "tool" PASS_REGULAR_EXPRESSION "goes [0-9.]+x its speed")
endif()
