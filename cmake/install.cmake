# What `cmake --install` puts where: the three programs, the data file, the
# man pages, the desktop entry, the icon, the AppStream metadata, the
# changelog and the copyright, laid out as on a Debian system under the
# prefix.

include(GNUInstallDirs)

set(VORKEL_DIST ${CMAKE_SOURCE_DIR}/dist)
set(VORKEL_GENERATED ${CMAKE_BINARY_DIR}/dist)
find_program(GZIP gzip REQUIRED)

install(TARGETS vorkel vorkel-play vorkel-data RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (`cmake --install --strip`, and cpack) also drops the
# compilers' notes, which nothing reads, as Debian's dh_strip does.
install(CODE "set(VORKEL_STRIP \"${CMAKE_STRIP}\")
set(VORKEL_PROGRAMS ${CMAKE_INSTALL_BINDIR}/vorkel ${CMAKE_INSTALL_BINDIR}/vorkel-play ${CMAKE_INSTALL_BINDIR}/vorkel-data)")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/strip_notes.cmake)
# The programs look for it in ../share/vorkel from their own folder.
install(FILES ${CMAKE_BINARY_DIR}/vorkel.dll DESTINATION ${CMAKE_INSTALL_DATADIR}/vorkel)

# The changelog (NEWS, already in the Debian layout) and the copyright in
# Debian's machine-readable form.
add_custom_command(OUTPUT ${VORKEL_GENERATED}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VORKEL_GENERATED}
  COMMAND ${CMAKE_COMMAND} -E copy ${VORKEL_NEWS} ${VORKEL_GENERATED}/changelog
  COMMAND ${GZIP} -9nf ${VORKEL_GENERATED}/changelog
  DEPENDS ${VORKEL_NEWS}
  COMMENT "Compressing the changelog")
add_custom_target(vorkel_changelog ALL DEPENDS ${VORKEL_GENERATED}/changelog.gz)
install(FILES ${VORKEL_GENERATED}/changelog.gz ${VORKEL_DIST}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(FILES ${VORKEL_DIST}/${VORKEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${VORKEL_DIST}/${VORKEL_APP_ID}.metainfo.xml.in ${VORKEL_GENERATED}/${VORKEL_APP_ID}.metainfo.xml
  @ONLY)
install(FILES ${VORKEL_GENERATED}/${VORKEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon, drawn from the data file at the usual sizes.
set(VORKEL_ICON_SIZES 16 24 32 48 64 128 256 512)
set(icons)
foreach(size ${VORKEL_ICON_SIZES})
  set(icon ${VORKEL_GENERATED}/icons/${size}x${size}/${VORKEL_APP_ID}.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VORKEL_GENERATED}/icons/${size}x${size}
    COMMAND vorkel-data icon ${CMAKE_BINARY_DIR}/vorkel.dll ${icon} --size ${size}
    DEPENDS vorkel-data ${CMAKE_BINARY_DIR}/vorkel.dll
    COMMENT "Drawing the ${size}x${size} icon")
  list(APPEND icons ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(vorkel_icons ALL DEPENDS ${icons})

# The man pages, from each program's --help and --version and the sections
# in dist/man that the help does not hold.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(pages)
  foreach(page "vorkel;6;the demo on its own virtual PC"
               "vorkel-play;1;play an S3M module on the virtual PC's sound card"
               "vorkel-data;1;build, check, unpack and pack the demo's data file")
    list(GET page 0 program)
    list(GET page 1 section)
    list(GET page 2 what)
    set(page ${VORKEL_GENERATED}/man/${program}.${section})
    set(out ${page}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VORKEL_GENERATED}/man
      # No config file of the builder's may change the help it prints; the
      # page's date is the release's, whenever it is built.
      COMMAND ${CMAKE_COMMAND} -E env XDG_CONFIG_HOME=${VORKEL_GENERATED}/no-config
              SOURCE_DATE_EPOCH=${VORKEL_RELEASE_EPOCH}
              ${HELP2MAN} --no-info --no-discard-stderr --section=${section} --name=${what}
              --include=${VORKEL_DIST}/man/${program}.h2m --output=${page} $<TARGET_FILE:${program}>
      # Compressed as Debian wants them: the most, without name or time.
      COMMAND ${GZIP} -9nf ${page}
      DEPENDS ${program} ${VORKEL_DIST}/man/${program}.h2m
      COMMENT "Making the man page ${program}(${section})"
      VERBATIM)
    list(APPEND pages ${out})
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
  add_custom_target(vorkel_man_pages ALL DEPENDS ${pages})
else()
  message(WARNING "help2man not found: no man pages are made or installed (scripts/deps.sh installs it)")
endif()
