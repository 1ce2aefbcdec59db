# Shell registration and desktop integration, checked against the desktop
# tools (desktop-file-validate, xdg-mime, xdg-open, gio).
add_executable(tervax_shell_tests
  ${CMAKE_CURRENT_LIST_DIR}/ShellTestSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShellRegistrationTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemEntriesTests.cpp
)
target_include_directories(tervax_shell_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tervax_shell_tests PRIVATE tervax_shell tervax_test_main)
add_test(NAME tervax_shell_tests COMMAND tervax_shell_tests)
target_compile_definitions(tervax_shell_tests PRIVATE TERVAX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
