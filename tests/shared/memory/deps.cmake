# The tracker is fixed for a process at its first allocation, so its tests
# run scenarios in a child process: the tracker host sets the registry scene
# before anything allocates.
if(NOT TARGET qvtrackerhost)
  add_executable(qvtrackerhost ${CMAKE_CURRENT_LIST_DIR}/trackerhost/trackerhost.cpp)
  target_link_libraries(qvtrackerhost PRIVATE qvshared qvcore qvplatform)
  set_target_properties(qvtrackerhost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
endif()
set(QV_TEST_DEPENDS qvtrackerhost)
