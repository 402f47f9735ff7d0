# The trace lines of the area reader are read from the stand-in profiler.
set(QV_TEST_DEPENDS qvprofiler)
