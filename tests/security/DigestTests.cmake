# MD5 against the RFC 1321 test suite and the system's md5sum.
add_executable(digest_tests ${CMAKE_CURRENT_LIST_DIR}/CMD5Tests.cpp)
target_link_libraries(digest_tests PRIVATE tervax_security tervax_test_main)
add_test(NAME digest_tests COMMAND digest_tests)
