# The tracker is fixed for a process at its first allocation, so its tests
# run scenarios in a child process: the tracker host sets the registry scene
# before anything allocates.
if(NOT TARGET qvtrackerhost)
  add_executable(qvtrackerhost ${CMAKE_CURRENT_LIST_DIR}/trackerhost/trackerhost.cpp)
  target_link_libraries(qvtrackerhost PRIVATE qvshared qvcore qvplatform)
  # Its functions are in the dynamic symbol table, so that the report can
  # name the allocating function.
  set_target_properties(qvtrackerhost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests
                        ENABLE_EXPORTS ON)
endif()
# The job host plays whole jobs through the module with tracking on.
if(NOT TARGET qvjobhost)
  add_executable(qvjobhost ${CMAKE_CURRENT_LIST_DIR}/jobhost/jobhost.cpp)
  target_link_libraries(qvjobhost PRIVATE qvhost qvshared qvcore qvplatform)
  target_compile_definitions(qvjobhost PRIVATE QV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set_target_properties(qvjobhost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
endif()
set(QV_TEST_DEPENDS qvtrackerhost qvjobhost qvk6r507)
