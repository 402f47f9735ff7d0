# Trace texts are read from the stand-in profiler.
set(QV_TEST_DEPENDS qvprofiler)
