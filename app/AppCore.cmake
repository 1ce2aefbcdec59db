# The application's plain C++ core. tervax_cmdline is separate and small
# because the engine links it for the command texts and their parser.
add_library(tervax_cmdline STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CCmdLineParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CommandTexts.cpp
)
target_include_directories(tervax_cmdline PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)

add_library(tervax_appcore STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CPJRegistry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CTervaxSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SingleInstanceApp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSingleInstanceApp.cpp
)
target_include_directories(tervax_appcore PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(tervax_appcore PUBLIC tervax_cmdline tervax_platform)
