# What `cmake --install` puts where: the tools in bin/, the installer image that
# `mksetup --stub` takes in share/orvex/, and natively a man page per tool. Natively CPack makes
# a Debian package of the same files (scripts/package.sh).
include(GNUInstallDirs)

# A Windows installer image for a native package, which cannot build one itself (for example
# build/win32/bin/installer.exe); empty: none.
set(ORVEX_INSTALLER_IMAGE "" CACHE FILEPATH "Windows installer image to install with the tools")

foreach(tool unzipper mksetup)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endforeach()

set(ORVEX_IMAGE_DIR ${CMAKE_INSTALL_DATADIR}/orvex)
if(TARGET installer)
  install(TARGETS installer RUNTIME DESTINATION ${ORVEX_IMAGE_DIR} COMPONENT tools)
elseif(ORVEX_INSTALLER_IMAGE)
  install(FILES ${ORVEX_INSTALLER_IMAGE} DESTINATION ${ORVEX_IMAGE_DIR} RENAME installer.exe
          COMPONENT tools)
endif()

if(NOT WIN32)
  find_program(ORVEX_GZIP gzip)
  foreach(tool unzipper mksetup)
    set(source ${CMAKE_SOURCE_DIR}/tools/${tool}/${tool}.1.in)
    if(NOT TARGET ${tool} OR NOT EXISTS ${source})
      continue()
    endif()
    set(page ${CMAKE_BINARY_DIR}/man/${tool}.1)
    configure_file(${source} ${page} @ONLY)
    if(ORVEX_GZIP)
      # Compressed, without a time stamp, as Debian keeps its man pages.
      add_custom_command(
        OUTPUT ${page}.gz
        COMMAND ${ORVEX_GZIP} -9 -n -c ${page} > ${page}.gz
        DEPENDS ${page}
        COMMENT "Compressing the man page of ${tool}")
      add_custom_target(${tool}_man ALL DEPENDS ${page}.gz)
      set(page ${page}.gz)
    endif()
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  endforeach()
endif()

if(NOT CMAKE_CROSSCOMPILING)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME orvex-tools)
  set(CPACK_PACKAGE_VENDOR "Lumora")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "List, test and extract ZIP archives; build Orvex driver installer files")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "unzipper lists, tests and extracts ZIP archives (stored, shrunk, reduced, imploded and\ndeflated entries, traditional encryption). mksetup builds and verifies the\nself-extracting installer files of the Orvex scanner driver.")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orvex installer team <installer@lumora.invalid>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  # Only what is installed as part of the tools, whatever else the build tree installs.
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};tools;/")
  include(CPack)
endif()
