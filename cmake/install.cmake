# What `cmake --install` puts where, and the Debian package `make package`
# builds from it. Tests, benchmarks and the build-time tools stay out.
include(GNUInstallDirs)

install(TARGETS ovik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The resources go in as real files: <build>/res is only a link to the
# source tree's folder. resDir() finds them at ../share/ovik/res from the
# program.
install(DIRECTORY "${CMAKE_SOURCE_DIR}/res/" DESTINATION ${CMAKE_INSTALL_DATADIR}/ovik/res
        PATTERN "__pycache__" EXCLUDE)

# udev reads /usr/lib/udev/rules.d (and /lib/udev/rules.d) on Debian; a
# package installs with the prefix /usr, so this is the place. A copy
# installed under another prefix is there for the administrator to copy to
# /etc/udev/rules.d, as the access message says.
install(FILES "${CMAKE_SOURCE_DIR}/packaging/70-ovik-hidraw.rules" DESTINATION lib/udev/rules.d)

# The desktop entry (also the handler of ovik:// links) names the program by
# its installed path, known only at install time: `--prefix` and the package
# both choose it then.
set(OVIK_DESKTOP_IN "${CMAKE_SOURCE_DIR}/packaging/ovik.desktop.in")
install(CODE "set(OVIK_DESKTOP_IN \"${OVIK_DESKTOP_IN}\")")
install(CODE [[
  set(_bin "${CMAKE_INSTALL_PREFIX}/bin/ovik")
  # The path goes into Exec= inside double quotes; refuse characters that
  # would need escaping there (or end the line) rather than write an entry
  # that runs something else.
  foreach(_c "\"" "`" "$" "\\" "%" "\n" "\r" "\t")
    string(FIND "${_bin}" "${_c}" _at)
    if(NOT _at EQUAL -1)
      message(FATAL_ERROR "Install prefix not usable in a desktop entry: ${CMAKE_INSTALL_PREFIX}")
    endif()
  endforeach()
  set(_dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications")
  file(READ "${OVIK_DESKTOP_IN}" _entry)
  string(REPLACE "@OVIK_BIN@" "${_bin}" _entry "${_entry}")
  file(MAKE_DIRECTORY "${_dir}")
  message(STATUS "Installing: ${_dir}/ovik.desktop")
  file(WRITE "${_dir}/ovik.desktop" "${_entry}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_dir}/ovik.desktop")
]])

# `make package`: a Debian package of the installed layout under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ovik)
set(CPACK_PACKAGE_VENDOR "Ovik")
set(CPACK_PACKAGE_CONTACT "Ovik maintainers <ovik@localhost>")
# The program knows a tree under this prefix for the package's (kPackagePrefix
# in src/app/install_place.h): change both together.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Per-key RGB lighting controller for keyboards")
# The summary is the Description's first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Ovik takes over the per-key lighting of supported keyboards through each
keyboard's own USB HID protocol, plays animated, key-reactive, music- and
screen-driven effects on it, and hands every keyboard back to its own
lighting when it stops. A udev rule lets the user at the seat open the
hidraw nodes of the devices it drives, and, for the key remapping, the
keyboards' event nodes and /dev/uinput; nothing else and no one else.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The shared libraries the program links come from dpkg-shlibdeps when it
# is there; what it cannot see is named here: the Chinese interface needs a
# CJK font, and the access check and hot-plug need udev itself.
find_program(OVIK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(OVIK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, udev")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libqt6core6, libqt6gui6, libqt6widgets6, libqt6network6, libqt6dbus6, libudev1, libgif7, libxcb1, libxcb-ewmh2, libxcb-randr0, libxcb-shm0, libsndfile1, libpulse0, libevdev2, libfftw3-single3, zlib1g, libc6, libstdc++6, fonts-noto-cjk, udev")
endif()
include(CPack)
