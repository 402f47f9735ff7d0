# The trace texts of the services object and the bidi cache are read from the
# stand-in profiler.
set(QV_TEST_DEPENDS qvprofiler)
