# libspng decodes the PNG images of animpress's tolerant reader (-a): every
# colour type, depth, filter and interlace, with plain error codes instead of
# longjmp. Debian ships it with no CMake package, so it is looked for by hand.
find_path(SPNG_INCLUDE_DIR spng.h REQUIRED)
find_library(SPNG_LIBRARY spng REQUIRED)
if(NOT TARGET animpress::spng)
  add_library(animpress::spng UNKNOWN IMPORTED)
  set_target_properties(animpress::spng PROPERTIES
    IMPORTED_LOCATION "${SPNG_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${SPNG_INCLUDE_DIR}")
endif()
