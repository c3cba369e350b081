# Debian packages the deliverables link. scripts/install-deps.sh installs them.
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3.0 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS system)
# Unicode normalisation and confusable skeletons (Debian: libicu-dev).
find_package(ICU REQUIRED COMPONENTS uc i18n)
# The desktop programs' widgets (Debian: qt6-base-dev; tests run offscreen).
find_package(Qt6 REQUIRED COMPONENTS Widgets PrintSupport Test Concurrent)
pkg_check_modules(MXML REQUIRED IMPORTED_TARGET mxml)
pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)

# Debian ships MuPDF as static PIC archives whose mupdf.pc lists too little:
# name every library it needs.
find_path(MUPDF_INCLUDE_DIR mupdf/fitz.h REQUIRED)
find_library(MUPDF_LIBRARY NAMES libmupdf.a REQUIRED)
find_library(MUPDF_THIRD_LIBRARY NAMES libmupdf-third.a REQUIRED)
foreach(lib mujs gumbo openjp2 jbig2dec jpeg)
  find_library(MUPDF_DEP_${lib} NAMES ${lib} REQUIRED)
  list(APPEND MUPDF_DEPENDENCIES ${MUPDF_DEP_${lib}})
endforeach()

# Imported as static libraries with their own dependencies, so that every
# link line names zlib and the others after the archives that need them.
add_library(mupdf::third STATIC IMPORTED)
set_target_properties(mupdf::third PROPERTIES IMPORTED_LOCATION ${MUPDF_THIRD_LIBRARY})
add_library(mupdf::mupdf STATIC IMPORTED)
set_target_properties(mupdf::mupdf PROPERTIES IMPORTED_LOCATION ${MUPDF_LIBRARY})
target_link_libraries(mupdf::mupdf INTERFACE
  mupdf::third ${MUPDF_DEPENDENCIES} PkgConfig::HARFBUZZ PkgConfig::FREETYPE ZLIB::ZLIB m)
