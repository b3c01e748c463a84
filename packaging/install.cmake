# Installing: `cmake --install` and the Debian package (CPack, scripts/package.sh) lay out
#
#   <prefix>/bin/harlox-browser                                  the executable, both modes
#   <prefix>/lib/harlox-browser/libharlox-desktop.so             the desktop module of window mode
#   <prefix>/share/applications/io.harlox.browser.desktop        the desktop entry
#   <prefix>/share/icons/hicolor/<size>/apps/harlox-browser.png  the application icon, 16 to 512 px
#
# With the prefix /usr the executable is /usr/bin/harlox-browser, the path that the interface's
# MCP setup dialog writes into an AI client's configuration on Linux.

install(TARGETS harlox-browser RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(TARGET harlox-desktop)
  # dlopen needs no execute bit, and a library should not carry one.
  install(TARGETS harlox-desktop
          LIBRARY DESTINATION ${HARLOX_INSTALL_MODULEDIR}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

  # The application icon in the hicolor theme, under the name the desktop entry gives; the
  # window's own 16 x 16 icon and the tray image are compiled into the module.
  foreach(icon IN ITEMS "icon-16.png:16x16" "32x32.png:32x32" "128x128.png:128x128"
                        "128x128@2x.png:256x256" "icon.png:512x512")
    string(REPLACE ":" ";" icon "${icon}")
    list(GET icon 0 file)
    list(GET icon 1 size)
    install(FILES ${PROJECT_SOURCE_DIR}/icons/${file}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}/apps
            RENAME ${HARLOX_SHORT_NAME}.png)
  endforeach()

  # The desktop entry starts window mode by the installed executable's full path, so it is
  # written at install time, when the prefix is known (`cmake --install --prefix`, CPack's /usr).
  # It is written in place every time: a copy step would keep an entry that names an earlier
  # prefix whenever the two files share a time stamp.
  install(CODE "
    set(HARLOX_PRODUCT_NAME [==[${HARLOX_PRODUCT_NAME}]==])
    set(HARLOX_DESCRIPTION [==[${HARLOX_DESCRIPTION}]==])
    set(HARLOX_SHORT_NAME [==[${HARLOX_SHORT_NAME}]==])
    set(HARLOX_INSTALLED_EXECUTABLE \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/harlox-browser\")
    include([==[${CMAKE_CURRENT_LIST_DIR}/desktop_exec.cmake]==])
    desktop_exec_argument(HARLOX_INSTALLED_EXECUTABLE \"\${HARLOX_INSTALLED_EXECUTABLE}\")
    set(entry \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/applications/${HARLOX_IDENTIFIER}.desktop\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${entry}\")
    configure_file([==[${CMAKE_CURRENT_LIST_DIR}/harlox-browser.desktop.in]==] \"\$ENV{DESTDIR}\${entry}\" @ONLY)
    file(CHMOD \"\$ENV{DESTDIR}\${entry}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${entry}\")
  ")
endif()

# The Debian package (`cpack -G DEB`, run by scripts/package.sh): the layout above under /usr,
# its name, version and description from the package information, and Depends computed by
# dpkg-shlibdeps from the libraries the executable and the module link, so that it installs with
# the libraries it needs.
set(HARLOX_PACKAGE_MAINTAINER "${HARLOX_AUTHORS} <packages@harlox.io>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${HARLOX_SHORT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${HARLOX_AUTHORS})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${HARLOX_DESCRIPTION})
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A desktop client for the Harlox cloud service, which runs remote web\n"
    "browsers for scraping and automation. Window mode shows up to four remote\n"
    "browser panes with an API mode, an actions panel, content extraction and\n"
    "collections. MCP mode (harlox-browser --mcp) serves the Model Context\n"
    "Protocol over standard input and output, so that an AI client can drive a\n"
    "remote browser.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Install with DESTDIR into the staging folder and the prefix /usr, so that the install-time code
# above sees /usr, not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${HARLOX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The interface names Liberation Mono first among its monospace fonts; without it the system
# substitutes one that sits high in fields.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
