# The deflate libraries: libdeflate (animpress's filter trials and fast
# inflating, animexpand's PNG pictures) and zopfli (the winner of the
# smallest image datastreams). Debian ships libdeflate with a
# pkg-config file (newer releases also with a CMake package) and zopfli as a
# plain library with no pkg-config file, so each is looked for the ways it can
# come, and a missing one stops the configure step with the package to install.

find_package(libdeflate CONFIG QUIET)
if(TARGET libdeflate::libdeflate_shared)
  set(animpress_libdeflate libdeflate::libdeflate_shared)
elseif(TARGET libdeflate::libdeflate_static)
  set(animpress_libdeflate libdeflate::libdeflate_static)
else()
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(PC_LIBDEFLATE QUIET libdeflate)
  endif()
  find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h HINTS ${PC_LIBDEFLATE_INCLUDE_DIRS})
  find_library(LIBDEFLATE_LIBRARY NAMES deflate libdeflate HINTS ${PC_LIBDEFLATE_LIBRARY_DIRS})
  if(NOT LIBDEFLATE_INCLUDE_DIR OR NOT LIBDEFLATE_LIBRARY)
    message(FATAL_ERROR "libdeflate not found (Debian: libdeflate-dev)")
  endif()
  if(NOT TARGET animpress::libdeflate)
    add_library(animpress::libdeflate UNKNOWN IMPORTED)
    set_target_properties(animpress::libdeflate PROPERTIES
      IMPORTED_LOCATION "${LIBDEFLATE_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${LIBDEFLATE_INCLUDE_DIR}")
  endif()
  set(animpress_libdeflate animpress::libdeflate)
endif()

find_path(ZOPFLI_INCLUDE_DIR zopfli/zopfli.h)
find_library(ZOPFLI_LIBRARY NAMES zopfli)
if(NOT ZOPFLI_INCLUDE_DIR OR NOT ZOPFLI_LIBRARY)
  message(FATAL_ERROR "zopfli not found (Debian: libzopfli-dev)")
endif()
if(NOT TARGET animpress::zopfli)
  add_library(animpress::zopfli UNKNOWN IMPORTED)
  set_target_properties(animpress::zopfli PROPERTIES
    IMPORTED_LOCATION "${ZOPFLI_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${ZOPFLI_INCLUDE_DIR}")
endif()
