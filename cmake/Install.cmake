# Installation layout (GNU directories under CMAKE_INSTALL_PREFIX) and the
# Debian package made from it with CPack.
#   bin/tervax, bin/tervax-cli        the programs
#   bin/tervax-open                   opens files with the program (desktop entries)
#   share/applications/               the launcher and the locked-item handler
#   share/mime/packages/              the locked-item MIME type
#   share/icons/hicolor/*/apps        the program icon, scalable and in PNG sizes
#   share/metainfo/                   the AppStream description (software centres)
#   share/man/man1/                   the manual pages
#   share/bash-completion/completions tervax-cli's completion
#   share/doc/tervax/                 copyright and changelog (Debian policy)
#   share/icons/hicolor/scalable/mimetypes  the locked-item type's icon
#   share/doc/tervax/tervax-help.html the help page the program opens
#   share/doc-base/tervax             its entry in the documentation index
set(_tervax_res ${PROJECT_SOURCE_DIR}/resources)

install(TARGETS tervax-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tervax)
  install(TARGETS tervax RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# A stripped installation (CPack) also loses the compiler's notes, as
# Debian's own packages do.
if(CMAKE_OBJCOPY)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(_program tervax tervax-cli)
        set(_file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${_program}\")
        if(EXISTS \"\${_file}\")
          execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note \"\${_file}\"
                          COMMAND_ERROR_IS_FATAL ANY)
        endif()
      endforeach()
    endif()")
endif()

# Everything the installation takes from the build, and nothing else:
# scripts/package builds this instead of the tests, tools and benchmarks.
add_custom_target(package_contents)
add_dependencies(package_contents tervax-cli tervax_man_pages)
foreach(_target tervax tervax_icons)
  if(TARGET ${_target})
    add_dependencies(package_contents ${_target})
  endif()
endforeach()

install(PROGRAMS ${_tervax_res}/desktop/tervax-open DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES
    ${_tervax_res}/desktop/com.kelmora.tervax.desktop
    ${_tervax_res}/desktop/tervax-locked-item.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_tervax_res}/desktop/tervax-locked-item.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${_tervax_res}/icons/program.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME tervax.svg)
if(TARGET tervax_icons)
  foreach(_size ${TERVAX_ICON_SIZES})
    install(FILES ${PROJECT_BINARY_DIR}/share/icons/hicolor/${_size}x${_size}/apps/tervax.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
  endforeach()
endif()
install(FILES ${_tervax_res}/desktop/com.kelmora.tervax.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_BINARY_DIR}/share/man/man1/tervax-cli.1.gz ${PROJECT_BINARY_DIR}/share/man/man1/tervax-open.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET tervax)
  install(FILES ${PROJECT_BINARY_DIR}/share/man/man1/tervax.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${_tervax_res}/completion/tervax-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# The locked-item type's icon, under the name derived from the MIME type.
install(FILES ${_tervax_res}/icons/program.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes RENAME application-x-tervax-locked.svg)
install(FILES ${_tervax_res}/tervax-help.html DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tervax)
# The help page registered with the system's documentation index.
install(FILES ${_tervax_res}/package/doc-base DESTINATION ${CMAKE_INSTALL_DATADIR}/doc-base RENAME tervax)
install(FILES ${_tervax_res}/package/copyright ${PROJECT_BINARY_DIR}/share/doc/tervax/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tervax)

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
# Lines of at most 80 characters, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION "Tervax Security keeps a list of protected files and folders. Locking an item
packs it into an encrypted ZIP archive beside it and removes the original once
the archive has been verified; unlocking restores it. Comes with tervax-cli,
its command-line companion for scripts.")
set(CPACK_PACKAGE_CONTACT "Kelmora Tervax Security team <tervax@kelmora.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.kelmora.com/")
# Library dependencies are found by dpkg-shlibdeps; the SVG icon engine and
# the Wayland platform are plug-ins that Qt loads at run time, so they are
# named here (without the Wayland one, a Wayland session runs the program
# through Xwayland, where its hot key only works over X11 windows). GNOME
# shows no tray icon without the AppIndicator extension.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, shared-mime-info, desktop-file-utils, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator")
set(CPACK_STRIP_FILES ON)
include(CPack)
