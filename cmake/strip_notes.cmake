# Part of a stripped install, after the programs are in place: removes the
# .comment and .note sections (the compilers' names and versions) from each
# of VORKEL_PROGRAMS with VORKEL_STRIP, as Debian's dh_strip does; a plain
# strip keeps them.

if(NOT CMAKE_INSTALL_DO_STRIP OR NOT VORKEL_STRIP)
  return()
endif()
foreach(program IN LISTS VORKEL_PROGRAMS)
  if(IS_ABSOLUTE "${program}")
    set(path "$ENV{DESTDIR}${program}")
  else()
    set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${program}")
  endif()
  execute_process(COMMAND "${VORKEL_STRIP}" --remove-section=.comment --remove-section=.note "${path}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot strip the notes from ${path}")
  endif()
endforeach()
