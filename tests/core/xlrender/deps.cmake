# The job-storage tests read the trace texts from the stand-in profiler.
set(QV_TEST_DEPENDS qvprofiler)
# The escape tests load the stand-in event component from the driver folder.
list(APPEND QV_TEST_DEPENDS qvkev507)
# The serial-number query of the command callback runs the stand-in
# mini-installer from the driver folder.
list(APPEND QV_TEST_DEPENDS qvbmini)
