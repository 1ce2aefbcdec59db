# MD5 of the program password: plain C++, no crypto library, no Qt.
add_library(tervax_security STATIC ${CMAKE_CURRENT_LIST_DIR}/CMD5.cpp)
target_include_directories(tervax_security PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
