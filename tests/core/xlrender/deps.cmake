# The job-storage tests read the trace texts from the stand-in profiler.
set(QV_TEST_DEPENDS qvprofiler)
