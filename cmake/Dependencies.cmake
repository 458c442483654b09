# Third-party libraries, each wrapped in one imported target so the subsystems only name them.
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
# JSON of the command line (list --json, the manifest): header-only.
find_package(nlohmann_json 3.11 REQUIRED)

# Debian ships MuPDF as static archives; its .pc file carries an old version number,
# so the version is not checked.
pkg_check_modules(MUPDF_PC REQUIRED IMPORTED_TARGET mupdf)
execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --static --libs mupdf
                OUTPUT_VARIABLE _mupdf_static_libs OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(_mupdf_static_libs UNIX_COMMAND "${_mupdf_static_libs}")
add_library(tt::mupdf INTERFACE IMPORTED)
target_include_directories(tt::mupdf INTERFACE ${MUPDF_PC_INCLUDE_DIRS})
target_link_libraries(tt::mupdf INTERFACE ${_mupdf_static_libs} -lharfbuzz -lfreetype Threads::Threads)

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
if(BUILD_TESTING)
    find_package(GTest REQUIRED)
    find_package(Qt6 REQUIRED COMPONENTS Test)
    include(GoogleTest)
    # giflib's decoder reads the GIF files back in the tests; the encoder writes them itself.
    find_package(GIF REQUIRED)
endif()
if(TT_BUILD_BENCH)
    find_package(benchmark REQUIRED)
endif()

# Encoders of the save run.
find_package(JPEG REQUIRED)
pkg_check_modules(IMAGEQUANT REQUIRED IMPORTED_TARGET imagequant)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
# Colour management: ICC profiles of the PDF, its output intent and the system's CMYK profile.
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
