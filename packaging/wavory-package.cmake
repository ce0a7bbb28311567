# Installation of the Linux program and its Debian package (cpack -G DEB).
#   bin/wavory
#   share/wavory/Flags, share/wavory/Help        (assets/CMakeLists.txt)
#   share/xscreensaver/config/wavory.xml          the daemon's description of wavory
#   share/doc/wavory/copyright                    licences
# The program finds its data at <exe>/../share/wavory, so any prefix works; the package
# uses /usr.
install(TARGETS wavory RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/wavory.xml DESTINATION share/xscreensaver/config)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/wavory)

set(CPACK_PACKAGE_NAME wavory)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Wavory maintainers <maintainers@wavory.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "flag screen saver: a flag waving in the wind, on X11")
set(CPACK_PACKAGE_DESCRIPTION
    "Wavory draws a flag as simulated cloth waving in a gusty wind, travelling and\nturning over a black, desktop or picture background. It runs in a window, on the\nroot window or under an X11 screen-saver daemon, and records to PNG files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries' packages from what the program links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver, ffmpeg")
set(CPACK_STRIP_FILES ON)
# Only the program's own files: no tests or helper programs are installed.
include(CPack)
