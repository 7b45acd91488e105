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

# The program's id on the desktop (kAppId in src/app/app_icon.h): the name
# of its desktop entry, its AppStream metadata and its icon.
set(OVIK_APP_ID org.ovik.Ovik)

# Who answers for the package: its Maintainer field, the copyright file's
# contact and the changelog's signature.
set(OVIK_MAINTAINER "The Ovik developers <ovik-dev@users.noreply.ovik.org>"
    CACHE STRING "Maintainer of the Debian package: a name and a mail address")
if(NOT OVIK_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "OVIK_MAINTAINER must read \"Name <address>\": ${OVIK_MAINTAINER}")
endif()

# The release date the metadata, the manual page and the changelog carry:
# the day of the build (SOURCE_DATE_EPOCH, when set, makes it reproducible).
string(TIMESTAMP OVIK_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP OVIK_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)

# The application icon, drawn by scripts/gen_app_icon.py: the hicolor theme
# takes it for the desktop entry's Icon=; the program reads the same pictures
# from its resources for its windows.
foreach(_size 16 22 24 32 48 64 128 256)
  install(FILES "${CMAKE_SOURCE_DIR}/res/icons/${OVIK_APP_ID}-${_size}.png"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
          RENAME ${OVIK_APP_ID}.png)
endforeach()
install(FILES "${CMAKE_SOURCE_DIR}/res/icons/${OVIK_APP_ID}.svg"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The software centres' metadata. A screenshot needs a web address the
# centres fetch it from: packaging/screenshots/lights.png (drawn by
# scripts/gen_screenshot.sh) goes in only once it is published somewhere.
set(OVIK_SCREENSHOT_URL "" CACHE STRING
    "Web address of packaging/screenshots/lights.png for the AppStream metadata; empty: none")
set(OVIK_METAINFO_SCREENSHOTS "")
if(OVIK_SCREENSHOT_URL)
  set(OVIK_METAINFO_SCREENSHOTS "  <screenshots>
    <screenshot type=\"default\">
      <caption>The lighting page</caption>
      <caption xml:lang=\"zh_CN\">灯效页</caption>
      <image>${OVIK_SCREENSHOT_URL}</image>
    </screenshot>
  </screenshots>
")
endif()
# The hardware it drives, as the software centres match plugged-in devices:
# one modalias per device of the udev rule (a whole vendor where the rule
# names no product).
set(OVIK_METAINFO_MODALIASES "")
set(_rule "${CMAKE_SOURCE_DIR}/packaging/70-ovik-hidraw.rules")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_rule}")
file(STRINGS "${_rule}" _rule_lines REGEX "ATTRS{idVendor}==")
set(_aliases "")
foreach(_line IN LISTS _rule_lines)
  if(NOT _line MATCHES "ATTRS{idVendor}==\"([0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F])\"")
    message(FATAL_ERROR "A line of ${_rule} names no four-digit vendor: ${_line}")
  endif()
  string(TOUPPER "${CMAKE_MATCH_1}" _vendor)
  if(_line MATCHES "ATTRS{idProduct}==\"([0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F])\"")
    string(TOUPPER "${CMAKE_MATCH_1}" _product)
    list(APPEND _aliases "usb:v${_vendor}p${_product}d*")
  else()
    list(APPEND _aliases "usb:v${_vendor}p*")
  endif()
endforeach()
list(REMOVE_DUPLICATES _aliases)
list(SORT _aliases)
foreach(_alias IN LISTS _aliases)
  string(APPEND OVIK_METAINFO_MODALIASES "    <modalias>${_alias}</modalias>\n")
endforeach()

configure_file("${CMAKE_SOURCE_DIR}/packaging/${OVIK_APP_ID}.metainfo.xml.in"
               "${CMAKE_BINARY_DIR}/packaging/${OVIK_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/packaging/${OVIK_APP_ID}.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page, made from the program's own list of switches once the
# program is built, and installed compressed.
add_custom_command(
  OUTPUT "${CMAKE_BINARY_DIR}/packaging/ovik.1" "${CMAKE_BINARY_DIR}/packaging/ovik.1.gz"
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:ovik> -DVERSION=${PROJECT_VERSION}
          -DDATE=${OVIK_RELEASE_DATE} -DOUT=${CMAKE_BINARY_DIR}/packaging/ovik.1
          -P "${CMAKE_SOURCE_DIR}/scripts/gen_manpage.cmake"
  DEPENDS ovik "${CMAKE_SOURCE_DIR}/scripts/gen_manpage.cmake"
  COMMENT "Writing the manual page from ovik --help"
  VERBATIM)
add_custom_target(ovik_manpage ALL DEPENDS "${CMAKE_BINARY_DIR}/packaging/ovik.1.gz")
install(FILES "${CMAKE_BINARY_DIR}/packaging/ovik.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's documents: the copyright in the machine-readable format and
# the Debian changelog of this version. The package is Debian-native (its
# version has no Debian revision: the developers package it themselves), so
# the changelog is named changelog.gz, not changelog.Debian.gz.
set(OVIK_DEB_VERSION "${PROJECT_VERSION}")
configure_file("${CMAKE_SOURCE_DIR}/packaging/copyright"
               "${CMAKE_BINARY_DIR}/packaging/copyright" @ONLY)
configure_file("${CMAKE_SOURCE_DIR}/packaging/changelog.in"
               "${CMAKE_BINARY_DIR}/packaging/changelog" @ONLY)
add_custom_command(
  OUTPUT "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
  COMMAND gzip -9n -c "${CMAKE_BINARY_DIR}/packaging/changelog"
          > "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
  DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog"
  COMMENT "Compressing the Debian changelog")
add_custom_target(ovik_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
install(FILES "${CMAKE_BINARY_DIR}/packaging/copyright"
              "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The desktop entry (also the handler of ovik:// links) names the program by
# its installed path, known only at install time: `--prefix` and the package
# both choose it then.
set(OVIK_DESKTOP_IN "${CMAKE_SOURCE_DIR}/packaging/${OVIK_APP_ID}.desktop.in")
install(CODE "set(OVIK_DESKTOP_IN \"${OVIK_DESKTOP_IN}\")
set(OVIK_DESKTOP_NAME \"${OVIK_APP_ID}.desktop\")")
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
  message(STATUS "Installing: ${_dir}/${OVIK_DESKTOP_NAME}")
  file(WRITE "${_dir}/${OVIK_DESKTOP_NAME}" "${_entry}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_dir}/${OVIK_DESKTOP_NAME}")
]])

# `make package`: a Debian package of the installed layout under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ovik)
set(CPACK_PACKAGE_VENDOR "Ovik")
set(CPACK_PACKAGE_CONTACT "${OVIK_MAINTAINER}")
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
