# The photo-enhancement tests load the stand-in library from the driver
# folder of the component scene.
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/core/common/componentscene.cpp)
set(QV_TEST_DEPENDS qvmhapi qvmhapi_nomhcreate qvmhapi_nodestroy)
