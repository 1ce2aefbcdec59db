# Shell registration and desktop integration (no Qt): the locked-item file
# class, start with the session and the context-menu entry, written in the
# registry emulation and as freedesktop.org files in the user's folders.
add_library(tervax_shell STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DesktopEntryText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DesktopTool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CDesktopIntegration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSystemEntries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegisterLockedItemClass.cpp
)
target_include_directories(tervax_shell PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tervax_shell PUBLIC tervax_cmdline tervax_platform)
