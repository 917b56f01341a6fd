# Install rules and the packages CPack makes from them (`cpack` in a build
# directory): a Debian package from a Linux build, a zip from the Windows
# cross build.
include(GNUInstallDirs)

# Who answers for the packages, in the form "Name <address>"; a packager
# sets their own.
set(GRADLOW_MAINTAINER "The gradlow developers <gradlow@example.org>" CACHE STRING
    "The packages' maintainer, as Name <address>")

# The documents name the version as a reader of the source tree sees it
# (the tests hold each mention to project()'s); the changelog holds the
# token @{maintainer}, for which the build writes a copy with the
# maintainer put in, and configures afresh when the source changes. `out`
# names the copy; with CRLF its lines end in CR LF, as Notepad wants them.
function(gradlow_document source out)
  set(copy ${PROJECT_BINARY_DIR}/${source})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
  file(READ ${PROJECT_SOURCE_DIR}/${source} text)
  string(REPLACE "@{maintainer}" "${GRADLOW_MAINTAINER}" text "${text}")
  if("CRLF" IN_LIST ARGN)
    string(REPLACE "\n" "\r\n" text "${text}")
  endif()
  set(old "")
  if(EXISTS ${copy})
    file(READ ${copy} old)
  endif()
  if(NOT old STREQUAL text)  # an unchanged copy keeps its time stamp
    file(WRITE ${copy} "${text}")
  endif()
  set(${out} ${copy} PARENT_SCOPE)
endfunction()

# Debian keeps manual pages and changelogs compressed, with gzip -9n (no
# name or time inside, so that the same source gives the same bytes).
function(gradlow_gzip file)
  find_program(GRADLOW_GZIP gzip REQUIRED)
  execute_process(COMMAND ${GRADLOW_GZIP} -9n -c ${file} OUTPUT_FILE ${file}.gz
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9n ${file} failed")
  endif()
endfunction()

gradlow_document(gradlow.md manual)
# The documents for the reader that go with the program in both downloads,
# beside the licence: one list, so that a new one is one more line. The
# Windows download carries the manual as a web page instead (below).
set(GRADLOW_READER_DOCS "")
# The web page, when a web build has made one: the same program for a
# browser (scripts/test.sh web configures a build with it).
set(GRADLOW_PAGE "" CACHE FILEPATH "The gradlow.html of a web build, to ship beside the manual")
if(GRADLOW_PAGE)
  get_filename_component(page_name ${GRADLOW_PAGE} NAME)
  if(NOT EXISTS ${GRADLOW_PAGE} OR NOT page_name STREQUAL "gradlow.html")
    message(FATAL_ERROR "GRADLOW_PAGE: ${GRADLOW_PAGE} is not a web build's gradlow.html")
  endif()
  list(APPEND GRADLOW_READER_DOCS ${GRADLOW_PAGE})
endif()

if(WIN32)
  # The Windows download is one folder: the program with the README for
  # players, the manual and the licence beside it, where the help says the
  # manual is. Players open the manual in a browser: the zip carries it as
  # gradlow-manual.html, which CPack's step before packing makes from
  # gradlow.md (so that only packaging needs Python-Markdown).
  gradlow_document(doc/README.txt players_readme CRLF)
  install(TARGETS ${gradlow_installed_target} RUNTIME DESTINATION .)
  install(FILES ${GRADLOW_READER_DOCS} ${players_readme} DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  set(CPACK_GRADLOW_MANUAL ${manual})
  set(CPACK_GRADLOW_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/manual-html.cmake)
else()
  # bin/, share/man/man1/ and share/doc/gradlow/ below the prefix; the
  # licence goes where Debian keeps it, as the package's copyright file,
  # beside the changelog of this native package.
  gradlow_document(doc/gradlow.1 man_page)
  gradlow_document(doc/changelog changelog)
  gradlow_gzip(${man_page})
  gradlow_gzip(${changelog})
  install(TARGETS ${gradlow_installed_target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${manual} ${GRADLOW_READER_DOCS} ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
endif()

set(CPACK_PACKAGE_NAME gradlow)
set(CPACK_PACKAGE_VENDOR "The gradlow developers")
set(CPACK_PACKAGE_CONTACT "${GRADLOW_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "converts Transport Tycoon savegames to bare game data and back")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
# Both packages hold the program without its symbols: a tenth of the size.
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME gradlow-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # CPack puts the summary first and indents these lines below it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "gradlow decodes savegames of Transport Tycoon, its Playable Demonstration
and Transport Tycoon Deluxe into their bare game data, encodes such data
into savegames the game loads, and repairs savegame checksums.

Licence: MIT (see /usr/share/doc/gradlow/copyright).")
  # The packaged program is linked dynamically: it needs the libraries' packages.
  find_program(GRADLOW_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(GRADLOW_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
endif()
include(CPack)
