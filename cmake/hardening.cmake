# The hardening Debian builds its packages with (dpkg-buildflags with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all): stack protector, fortified libc
# calls, format-string checks, a position-independent executable, and the
# relocations read-only after they are made at start (relro, bindnow).
# The sanitizer and fuzzing builds go without: AddressSanitizer checks the
# same calls itself, and the fortified ones would hide them from it.

option(VORKEL_HARDENING "Build with Debian's hardening flags (not with VORKEL_SANITIZE or VORKEL_FUZZ)" ON)

if(VORKEL_HARDENING AND NOT VORKEL_SANITIZE AND NOT VORKEL_FUZZ)
  set(VORKEL_HARDENED ON CACHE INTERNAL "The build has Debian's hardening (tests/install_check.sh looks)")
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  # _FORTIFY_SOURCE needs the optimiser; some compilers define it already.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  # Position-independent programs; the static libraries they link are
  # compiled the same way.
  add_compile_options(-fPIE)
  add_link_options(-pie LINKER:-z,relro LINKER:-z,now)
else()
  set(VORKEL_HARDENED OFF CACHE INTERNAL "The build has Debian's hardening (tests/install_check.sh looks)")
endif()
