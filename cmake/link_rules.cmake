# Only the show links SDL: vorkel-play plays through the speakers, which load
# SDL when a sound output first opens, and vorkel-data and the example's
# maker never play. Checked here, on what the targets link, so that it holds
# whatever the compiler, the linker and their defaults (an --as-needed
# would hide a fault in the programs' NEEDED lists; tests/linking_check.sh
# reads those).

# Everything `target` reaches through its link libraries (targets, and the
# libraries named by path or name), into `out`.
function(vorkel_reached_targets target out)
  set(seen "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(imported ${current} IMPORTED)
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      # $<LINK_ONLY:x> is still linked; the markers of the directory a
      # link was added from (::@...) name nothing.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(NOT link MATCHES "^::@")
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

foreach(program vorkel-play vorkel-data vorkel-remix-example)
  vorkel_reached_targets(${program} reached)
  foreach(link IN LISTS reached)
    if(link MATCHES "SDL2" OR link STREQUAL "vorkel_window" OR link STREQUAL "vorkel_show")
      message(FATAL_ERROR "${program} links ${link}: only the show (vorkel) may link SDL and the window")
    endif()
  endforeach()
endforeach()
