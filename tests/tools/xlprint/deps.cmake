# The end-to-end tests run the built host on the built module.
set(QV_TEST_DEPENDS xlprint qvk6r507)
