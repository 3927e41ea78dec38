# The benchmark is not a timed test; these only show that it runs to the end, on the built
# module and on the processor linked in.
add_test(NAME bench.smoke COMMAND fenwild-bench --seconds 0.2 --repeats 1)
add_test(NAME bench.smoke.in_process COMMAND fenwild-bench --seconds 0.2 --repeats 1 --in-process)
set_tests_properties(bench.smoke bench.smoke.in_process PROPERTIES LABELS "tool")
