set(QV_TEST_DEPENDS qvprofiler)
