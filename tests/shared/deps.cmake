# These tests fail object allocations on demand: the executable takes the
# module's own operator new and delete, which go through the allocation
# entry points and so through memory_testing's resolvers.
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src/shared/memory/moduleoperators.cpp)
# The printer-environment tests load the system-object and profiler stand-ins.
set(QV_TEST_DEPENDS qvsysobj qvprofiler)
