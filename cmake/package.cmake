# `cpack -G DEB` in the build folder: a Debian package of what
# cmake/install.cmake installs, for /usr.

set(CPACK_PACKAGE_NAME vorkel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the vorkel developers")
# Whoever makes the package names themselves here:
#   cmake -DVORKEL_MAINTAINER="Name <address>" ...
set(VORKEL_MAINTAINER "The vorkel developers <developers@vorkel.org>" CACHE STRING
    "The Debian package's Maintainer field, a name and a mail address (default: the project's own)")
set(CPACK_PACKAGE_CONTACT "${VORKEL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORKEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "1990s PC demo on a virtual PC of its own")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "vorkel shows a 72-second demo as a PC of the early nineties showed it, with\n"
  "music from its own module player on an emulated Sound Blaster, Sound Blaster\n"
  "Pro or Gravis UltraSound. vorkel-play plays S3M modules on the same virtual\n"
  "PC, and vorkel-data builds, checks, unpacks and packs the show's data file.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not games: Debian's games section wants every program in /usr/games, and
# besides the show (a demo: nothing to play) the package holds a module
# player and a data-file tool, programs like any other in /usr/bin. The
# show's man page stays in section 6, which holds demos too.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Recording makes a video only with ffmpeg; without it, PNG frames.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
include(CPack)
