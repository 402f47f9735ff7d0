# The job player tests load the built module.
set(QV_TEST_DEPENDS qvk6r507)
