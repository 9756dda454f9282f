# Part of `cmake --install` (packaging/CMakeLists.txt): writes the desktop entry into the
# prefix with Exec naming the installed program by its full path. CMAKE_INSTALL_PREFIX is the
# prefix of this install (--prefix); TREVIX_* are set by the install code before this script.
set(program "${CMAKE_INSTALL_PREFIX}/${TREVIX_BINDIR}/trevixplus")
if(program MATCHES "[\"`$\\\\]")
  message(FATAL_ERROR "a desktop entry cannot start a program from ${program}: choose a prefix without \" ` $ or \\")
elseif(program MATCHES "[ \t'<>~|&;*?#()]")
  set(program "\"${program}\"")  # the desktop entry's quoting of an argument
endif()
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${TREVIX_APPLICATIONS}/trevixplus.desktop")
file(READ "${TREVIX_DESKTOP_IN}" entry)
string(REPLACE "\nExec=trevixplus" "\nExec=${program}" entry "${entry}")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
