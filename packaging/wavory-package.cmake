# Installation of the Linux program and its Debian package (cpack -G DEB).
#   bin/wavory
#   share/wavory/Flags, share/wavory/Help        (assets/CMakeLists.txt)
#   share/xscreensaver/config/wavory.xml          the daemon's description of wavory
#   share/applications/screensavers/wavory.desktop  the entry the desktop savers
#                                                 (xfce4-screensaver, mate-screensaver) list
#   share/man/man1/wavory.1.gz                    the manual page, made from --help by
#                                                 help2man (left out when it is missing)
#   share/doc/wavory/copyright, changelog.gz      licences, the package's history
# The program finds its data at <exe>/../share/wavory, so any prefix works; the package
# uses /usr.
install(TARGETS wavory RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/wavory.xml DESTINATION share/xscreensaver/config)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/wavory.desktop DESTINATION share/applications/screensavers)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/wavory)

# Debian's compressed forms: gzip -9 without a name or time stamp, so that two builds
# give the same bytes.
set(WAVORY_PACKAGE_DIR ${CMAKE_BINARY_DIR}/packaging)
add_custom_command(OUTPUT ${WAVORY_PACKAGE_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WAVORY_PACKAGE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/changelog ${WAVORY_PACKAGE_DIR}/changelog
  COMMAND gzip -9n -f ${WAVORY_PACKAGE_DIR}/changelog
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  VERBATIM)
set(WAVORY_PACKAGE_FILES ${WAVORY_PACKAGE_DIR}/changelog.gz)
find_program(WAVORY_HELP2MAN help2man)
if(WAVORY_HELP2MAN)
  add_custom_command(OUTPUT ${WAVORY_PACKAGE_DIR}/wavory.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${WAVORY_PACKAGE_DIR}
    COMMAND ${WAVORY_HELP2MAN} --no-info --section=1 "--name=flag screen saver for X11"
            --output=${WAVORY_PACKAGE_DIR}/wavory.1 $<TARGET_FILE:wavory>
    COMMAND gzip -9n -f ${WAVORY_PACKAGE_DIR}/wavory.1
    DEPENDS wavory
    VERBATIM)
  list(APPEND WAVORY_PACKAGE_FILES ${WAVORY_PACKAGE_DIR}/wavory.1.gz)
  install(FILES ${WAVORY_PACKAGE_DIR}/wavory.1.gz DESTINATION share/man/man1)
else()
  message(STATUS "help2man not found: the package goes without its manual page")
endif()
add_custom_target(wavory_package_files ALL DEPENDS ${WAVORY_PACKAGE_FILES})
install(FILES ${WAVORY_PACKAGE_DIR}/changelog.gz DESTINATION share/doc/wavory)

set(CPACK_PACKAGE_NAME wavory)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Wavory maintainers <maintainers@wavory.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "flag screen saver: a flag waving in the wind, on X11")
set(CPACK_PACKAGE_DESCRIPTION
    "Wavory draws a flag as simulated cloth waving in a gusty wind, travelling\nand turning over a black, desktop or picture background. It runs in a\nwindow, on the root window or under an X11 screen-saver daemon, and\nrecords to PNG files and, with ffmpeg, to GIF, MP4 and WebM videos.")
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
