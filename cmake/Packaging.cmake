# The Debian packages, made by `cpack` in the build folder from what `cmake --install` puts
# under /usr, one package per install component:
#   cli    pdf-image-extractor         the executable, its manual page and completion
#   wizard pdf-image-extractor-wizard  the wizard module, the menu entry, the icons, the help
#   dask   pdf-image-extractor-dask    the driver for a Dask cluster
# The command line's package pulls in no Qt and no Python. The module takes MuPDF and the
# headless layers from the executable as it is loaded, so the wizard's package wants exactly
# the executable it was built with; so does the driver, which runs the command line.
# Dependencies on shared libraries are read from the binaries by dpkg-shlibdeps.

# Each package's copyright file: its own header, then the full AGPL-3 text, which Debian 12
# does not carry in /usr/share/common-licenses. With the changelog, in the package's doc folder.
set(_copyright_dir ${PROJECT_SOURCE_DIR}/resources/install/copyright.d)
file(READ ${_copyright_dir}/AGPL-3+ _agpl)
foreach(component cli wizard dask)
    set(_package pdf-image-extractor)
    if(NOT component STREQUAL cli)
        set(_package pdf-image-extractor-${component})
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${_copyright_dir}/${_package} ${_copyright_dir}/AGPL-3+)
    file(READ ${_copyright_dir}/${_package} _header)
    set(_copyright ${PROJECT_BINARY_DIR}/copyright/${_package}/copyright)
    file(CONFIGURE OUTPUT ${_copyright} CONTENT "${_header}${_agpl}" @ONLY)
    install(FILES ${_copyright} ${TT_CHANGELOG}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_package} COMPONENT ${component})
    string(TOUPPER ${component} _COMPONENT)
    set(CPACK_DEBIAN_${_COMPONENT}_PACKAGE_NAME ${_package})
endforeach()

# The menu entry runs the executable of the package the wizard's depends on, which lintian
# cannot see from the wizard's package alone.
install(FILES ${PROJECT_SOURCE_DIR}/resources/install/lintian/pdf-image-extractor-wizard
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT wizard)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli wizard dask)
set(CPACK_PACKAGE_NAME pdf-image-extractor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR TolvenTools)
set(CPACK_PACKAGE_CONTACT "TolvenTools <support@tolventools.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE pdf-image-extractor)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TT_PRODUCT_URL})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(_exact "pdf-image-extractor (= ${PROJECT_VERSION})")

# Descriptions: the summary line, then lines of at most 72 characters, an empty one between
# paragraphs; no semicolons, which CMake would take as list separators.
string(CONCAT _about
    "TolvenTools PDF Image Extractor saves every picture of a PDF file: a\n"
    "render of each page and each image object. Files too damaged for\n"
    "ordinary readers are rebuilt from their raw objects first.\n\n")

set(CPACK_DEBIAN_CLI_PACKAGE_SHLIBDEPS ON)
# Loaded at run time by the GIF encoder (imaging/ImageQuantizer), so not among the libraries
# dpkg-shlibdeps reads from the executable.
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "libimagequant0 (>= 2.11.10)")
# Ghostscript's CMYK profile, read at run time for CMYK images without a profile of their own;
# without it they take the plain formula.
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS "libgs-common")
string(CONCAT CPACK_DEBIAN_CLI_DESCRIPTION
    "save the pictures held in PDF files, on the command line\n${_about}"
    "This package holds the command line, which extracts from files and\n"
    "folders in batches, with its manual page and bash completion. It\n"
    "needs no desktop: the wizard has a package of its own.")

# The module's libraries are added to these by cmake/WizardDepends.cmake when cpack runs.
set(CPACK_DEBIAN_WIZARD_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_WIZARD_PACKAGE_DEPENDS ${_exact})
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/CPackWizardDepends.cmake
     CONTENT "set(TT_WIZARD_MODULE \"$<TARGET_FILE:pdf-image-extractor-wizard>\")
include(\"${PROJECT_SOURCE_DIR}/cmake/WizardDepends.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackWizardDepends.cmake)
set(CPACK_DEBIAN_WIZARD_PACKAGE_SECTION graphics)
string(CONCAT CPACK_DEBIAN_WIZARD_DESCRIPTION
    "show and save the pictures held in PDF files, in a wizard\n${_about}"
    "This package holds the four-page wizard, which shows thumbnails of one\n"
    "file or works through a list of files, with its menu entry, icons and\n"
    "help.")

# A script: one package for every architecture, its interpreter named among the relations.
set(CPACK_DEBIAN_DASK_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DASK_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DASK_PACKAGE_DEPENDS "python3, python3-distributed, ${_exact}")
string(CONCAT CPACK_DEBIAN_DASK_DESCRIPTION
    "save the pictures held in PDF files, on a Dask cluster\n${_about}"
    "This package holds a driver that spreads the command line's work over\n"
    "the workers of a Dask cluster.")
include(CPack)
