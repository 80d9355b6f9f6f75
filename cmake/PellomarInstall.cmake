# Where `cmake --install` puts the programs. The three programs, the "image"
# folder and the font mapping lie together in one program folder, because
# each finds the others (and its pictures) beside itself; only pellomar-cli
# is reached through the PATH, as a link into that folder.
include(GNUInstallDirs)
set(PELLOMAR_PROGRAM_DIR lib/pellomar)
set(PELLOMAR_PROGRAM_FULL_DIR ${CMAKE_INSTALL_PREFIX}/${PELLOMAR_PROGRAM_DIR})
