# Where `cmake --install` and the Debian package put the program's parts, relative to the
# prefix. The executable finds the module and the help from its own folder (bin/), so these
# must agree with the folders in src/platform/ProductInfo.h.
include(GNUInstallDirs)
set(TT_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
set(TT_INSTALL_MODULEDIR lib/pdf-image-extractor)
set(TT_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/pdf-image-extractor)
set(TT_INSTALL_DATADIR ${CMAKE_INSTALL_DATAROOTDIR})
# Debian wants 0755 folders whatever the umask of the machine that builds the package.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
