# The trace texts of the services object and the bidi cache are read from the
# stand-in profiler.
set(QV_TEST_DEPENDS qvprofiler)
# The component-file tests load the stand-in event component and
# device-status library from the driver folder.
list(APPEND QV_TEST_DEPENDS qvkev507 qvkev507_nodialog qvusbsn)
# The bidi settings tests run the stand-in mini-installer from the driver
# folder.
list(APPEND QV_TEST_DEPENDS qvbmini qvbmini_nokill)
