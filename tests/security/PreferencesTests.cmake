# The preferences dialog, offscreen.
add_executable(tervax_preferences_tests ${CMAKE_CURRENT_LIST_DIR}/PreferencesTests.cpp)
target_include_directories(tervax_preferences_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tervax_preferences_tests PRIVATE tervax_preferences tervax_test_main_qt)
add_test(NAME tervax_preferences_tests COMMAND tervax_preferences_tests)
