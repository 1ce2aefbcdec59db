# The GUI program: the application object, the main window with the item
# list and its store, and the job window. tervax_appgui holds everything
# but main() so that the widget tests can link it.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(TERVAX_XCB QUIET IMPORTED_TARGET xcb)
endif()

add_library(tervax_appgui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CItemList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CItemStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CTervaxApp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CTervaxDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CWQDemoDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GlobalHotKey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ItemPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CJobListAdapter.h
  ${CMAKE_CURRENT_LIST_DIR}/CTervaxApp.h
  ${CMAKE_CURRENT_LIST_DIR}/CTervaxDlg.h
  ${CMAKE_CURRENT_LIST_DIR}/CWQDemoDlg.h
  ${CMAKE_CURRENT_LIST_DIR}/GlobalHotKey.h
  ${CMAKE_CURRENT_LIST_DIR}/GuiThread.h
  ${CMAKE_CURRENT_LIST_DIR}/IMainWindowHost.h
)
target_include_directories(tervax_appgui PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tervax_appgui PUBLIC
  tervax_preferences tervax_controls tervax_resources tervax_security_dialogs
  tervax_engine tervax_xml tervax_appcore tervax_cmdline tervax_shell tervax_platform
  Qt6::Widgets Threads::Threads)
if(TARGET PkgConfig::TERVAX_XCB)
  target_link_libraries(tervax_appgui PUBLIC PkgConfig::TERVAX_XCB)
else()
  target_link_libraries(tervax_appgui PUBLIC xcb)
endif()

add_executable(tervax ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(tervax PRIVATE tervax_appgui)
