# The benchmark is not a timed test; this only shows that it runs to the end.
add_test(NAME bench.smoke COMMAND fenwild-bench --seconds 0.2 --repeats 1)
set_tests_properties(bench.smoke PROPERTIES LABELS "tool")
