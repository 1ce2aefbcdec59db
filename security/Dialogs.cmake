# The password dialogs (template 213): set / change and ask.
set(_dialogs_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(tervax_security_dialogs STATIC
  ${_dialogs_dir}/CPasswordDialog.cpp ${_dialogs_dir}/CPasswordDialog.h
  ${_dialogs_dir}/CSetPassword.cpp ${_dialogs_dir}/CSetPassword.h
  ${_dialogs_dir}/CPassword.cpp ${_dialogs_dir}/CPassword.h
)
target_include_directories(tervax_security_dialogs PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tervax_security_dialogs PUBLIC tervax_controls tervax_resources tervax_security)
