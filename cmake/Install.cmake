# Installation layout (GNU directories under CMAKE_INSTALL_PREFIX) and the
# Debian package made from it with CPack.
#   bin/tervax, bin/tervax-cli        the programs
#   bin/tervax-open                   opens files with the program (desktop entries)
#   share/applications/               the launcher and the locked-item handler
#   share/mime/packages/              the locked-item MIME type
#   share/icons/hicolor/scalable/apps the program icon
#   share/icons/hicolor/scalable/mimetypes  the locked-item type's icon
#   share/tervax/tervax-help.html     the help page the program opens
set(_tervax_res ${PROJECT_SOURCE_DIR}/resources)

install(TARGETS tervax-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tervax)
  install(TARGETS tervax RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(PROGRAMS ${_tervax_res}/desktop/tervax-open DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES
    ${_tervax_res}/desktop/tervax.desktop
    ${_tervax_res}/desktop/tervax-locked-item.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_tervax_res}/desktop/tervax-locked-item.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${_tervax_res}/icons/program.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME tervax.svg)
# The locked-item type's icon, under the name derived from the MIME type.
install(FILES ${_tervax_res}/icons/program.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes RENAME application-x-tervax-locked.svg)
install(FILES ${_tervax_res}/tervax-help.html DESTINATION ${CMAKE_INSTALL_DATADIR}/tervax)

# "install" and CPack take the build as it is instead of building every
# target first: scripts/package builds before it packs, and the tests pack
# what the test build made.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The Debian package. Its file triggers (shared-mime-info, desktop-file-utils,
# hicolor-icon-theme) refresh the MIME, desktop and icon caches, so it needs
# no maintainer scripts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tervax)
set(CPACK_PACKAGE_VENDOR Kelmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Locks files and folders into encrypted archives")
set(CPACK_PACKAGE_DESCRIPTION
  "Tervax Security keeps a list of protected files and folders. Locking an item packs it into an encrypted ZIP archive beside it and removes the original once the archive has been verified; unlocking restores it.")
set(CPACK_PACKAGE_CONTACT "Kelmora Tervax Security team <tervax@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies are found by dpkg-shlibdeps; the SVG icon engine is a
# plug-in that Qt loads at run time, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, xdg-utils")
set(CPACK_STRIP_FILES ON)
include(CPack)
