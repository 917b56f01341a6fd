# Install rules and the packages CPack makes from them (`cpack` in a build
# directory): a Debian package from a Linux build, a zip from the Windows
# cross build.
include(GNUInstallDirs)

if(WIN32)
  # The Windows download is one folder: the program with the manual, the
  # README and the licence beside it, where the help says the manual is.
  install(TARGETS gradlow RUNTIME DESTINATION .)
  install(FILES gradlow.md README.md DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
else()
  # bin/, share/man/man1/ and share/doc/gradlow/ below the prefix; the
  # licence goes where Debian keeps it, as the package's copyright file.
  install(TARGETS gradlow RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES doc/gradlow.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES gradlow.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
endif()

set(CPACK_PACKAGE_NAME gradlow)
set(CPACK_PACKAGE_VENDOR "The gradlow developers")
set(CPACK_PACKAGE_CONTACT "The gradlow developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "converts Transport Tycoon savegames to bare game data and back")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME gradlow-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  # CPack puts the summary first and indents these lines below it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "gradlow decodes savegames of Transport Tycoon, its Playable Demonstration
and Transport Tycoon Deluxe into their bare game data, encodes such data
into savegames the game loads, and repairs savegame checksums.

Licence: MIT (see /usr/share/doc/gradlow/copyright).")
  # A statically linked program needs no other package.
  if(NOT gradlow_linked_statically)
    find_program(GRADLOW_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(GRADLOW_DPKG_SHLIBDEPS)
      set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    else()
      set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
    endif()
  endif()
endif()
include(CPack)
