# Widget tests of the GUI program (offscreen), the screenshots and the
# end-to-end run of the real program.
add_executable(tervax_appgui_tests
  ${CMAKE_CURRENT_LIST_DIR}/FakeHosts.h
  ${CMAKE_CURRENT_LIST_DIR}/ItemListTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ItemStoreTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainWindowTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JobWindowTests.cpp
)
target_link_libraries(tervax_appgui_tests PRIVATE tervax_appgui tervax_test_main_qt)
add_test(NAME tervax_appgui_tests COMMAND tervax_appgui_tests)

add_executable(tervax_screenshot_tests ${CMAKE_CURRENT_LIST_DIR}/ScreenshotTests.cpp)
target_link_libraries(tervax_screenshot_tests PRIVATE tervax_appgui tervax_test_main_qt)
target_compile_definitions(tervax_screenshot_tests PRIVATE TERVAX_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
add_test(NAME tervax_screenshot_tests COMMAND tervax_screenshot_tests)

add_executable(tervax_endtoend_tests ${CMAKE_CURRENT_LIST_DIR}/EndToEndTests.cpp)
target_link_libraries(tervax_endtoend_tests PRIVATE tervax_appcore tervax_security tervax_platform tervax_test_main)
target_compile_definitions(tervax_endtoend_tests PRIVATE TERVAX_BINARY="$<TARGET_FILE:tervax>")
add_dependencies(tervax_endtoend_tests tervax)
add_test(NAME tervax_endtoend_tests COMMAND tervax_endtoend_tests)
