# The application's plain C++ core. tervax_cmdline is separate and small
# because the engine links it for the command texts and their parser.
add_library(tervax_cmdline STATIC
  CCmdLineParser.cpp
  CommandTexts.cpp
)
target_include_directories(tervax_cmdline PUBLIC ${CMAKE_SOURCE_DIR})

add_library(tervax_appcore STATIC
  CPJRegistry.cpp
  CTervaxSettings.cpp
  SingleInstanceApp.cpp
  CSingleInstanceApp.cpp
)
target_include_directories(tervax_appcore PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tervax_appcore PUBLIC tervax_cmdline tervax_platform)
