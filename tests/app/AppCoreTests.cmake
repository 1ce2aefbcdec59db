# The application's plain core: command line, command texts, settings and
# the single-instance base of the application object.
add_executable(appcore_tests
  ${CMAKE_CURRENT_LIST_DIR}/CCmdLineParserTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CommandTextsTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CTervaxSettingsTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSingleInstanceAppTests.cpp
)
target_link_libraries(appcore_tests PRIVATE tervax_appcore tervax_test_main)
add_test(NAME appcore_tests COMMAND appcore_tests)
