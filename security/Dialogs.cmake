# The password dialogs (template 213): set / change and ask.
add_library(tervax_security_dialogs STATIC
  CPasswordDialog.cpp CPasswordDialog.h
  CSetPassword.cpp CSetPassword.h
  CPassword.cpp CPassword.h
)
target_include_directories(tervax_security_dialogs PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tervax_security_dialogs PUBLIC tervax_controls tervax_resources tervax_security)
