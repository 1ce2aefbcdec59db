# The preferences dialog (template 186) and the system entries it applies.
add_library(tervax_preferences STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CPreferences.cpp ${CMAKE_CURRENT_LIST_DIR}/CPreferences.h
)
target_include_directories(tervax_preferences PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tervax_preferences PUBLIC
  tervax_security_dialogs tervax_controls tervax_resources tervax_appcore tervax_shell Qt6::Widgets)
