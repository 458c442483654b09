# The Debian package, made by `cpack` in the build folder from what `cmake --install` puts
# under /usr. Its dependencies are read from the binaries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pdf-image-extractor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR TolvenTools)
set(CPACK_PACKAGE_CONTACT "TolvenTools <support@tolventools.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show and save the pictures held in PDF files")
# Lines of at most 72 characters; no semicolons, which CMake would take as list separators.
set(CPACK_PACKAGE_DESCRIPTION
    "TolvenTools PDF Image Extractor saves every picture of a PDF file: a\n"
    "render of each page and each image object. A four-page wizard shows\n"
    "thumbnails of one file or works through a list of files, and the\n"
    "command line extracts from files and folders in batches. Files too\n"
    "damaged for ordinary readers are rebuilt from their raw objects first.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TT_PRODUCT_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# For share/pdf-image-extractor/dask-extract.py alone (python3 named too: lintian looks for
# the interpreter of a shipped script among the relations).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3, python3-distributed")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
