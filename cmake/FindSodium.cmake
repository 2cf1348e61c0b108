# Finds libsodium (Ed25519 and BLAKE2b for the update's signatures) and gives Sodium::Sodium.
# Linux: Debian's libsodium-dev. Windows cross builds: the static library that
# scripts/build-sodium-mingw.sh installs; its prefix is PLUMERIA_SODIUM_PREFIX.
#
#   Sodium_FOUND, Sodium_INCLUDE_DIR, Sodium_LIBRARY, Sodium::Sodium
set(PLUMERIA_SODIUM_PREFIX "" CACHE PATH "Install prefix of libsodium for the target (cross builds)")

# Another prefix is another library: what was found for the last one must be looked up again.
if(NOT "${PLUMERIA_SODIUM_PREFIX}" STREQUAL "${PLUMERIA_SODIUM_PREFIX_USED}")
    unset(Sodium_INCLUDE_DIR CACHE)
    unset(Sodium_LIBRARY CACHE)
    set(PLUMERIA_SODIUM_PREFIX_USED "${PLUMERIA_SODIUM_PREFIX}" CACHE INTERNAL "")
endif()

set(_SodiumHints)
if(PLUMERIA_SODIUM_PREFIX)
    set(_SodiumHints HINTS "${PLUMERIA_SODIUM_PREFIX}")
    # A cross build searches libraries and headers under its root paths only.
    if(CMAKE_CROSSCOMPILING AND NOT "${PLUMERIA_SODIUM_PREFIX}" IN_LIST CMAKE_FIND_ROOT_PATH)
        list(PREPEND CMAKE_FIND_ROOT_PATH "${PLUMERIA_SODIUM_PREFIX}")
    endif()
endif()
if(WIN32)
    # One self-contained executable: the static library, never an import library of a DLL.
    set(_SodiumNames libsodium.a sodium)
else()
    set(_SodiumNames sodium)
endif()
find_path(Sodium_INCLUDE_DIR sodium.h ${_SodiumHints} PATH_SUFFIXES include)
find_library(Sodium_LIBRARY NAMES ${_SodiumNames} ${_SodiumHints} PATH_SUFFIXES lib)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Sodium REQUIRED_VARS Sodium_LIBRARY Sodium_INCLUDE_DIR)
mark_as_advanced(Sodium_INCLUDE_DIR Sodium_LIBRARY)

if(Sodium_FOUND AND NOT TARGET Sodium::Sodium)
    add_library(Sodium::Sodium UNKNOWN IMPORTED)
    set_target_properties(Sodium::Sodium PROPERTIES
        IMPORTED_LOCATION "${Sodium_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${Sodium_INCLUDE_DIR}")
    if(WIN32)
        # Without SODIUM_STATIC its header declares every function as imported from a DLL. Its
        # random numbers come from advapi32 (RtlGenRandom).
        set_target_properties(Sodium::Sodium PROPERTIES
            INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC=1
            INTERFACE_LINK_LIBRARIES advapi32)
    endif()
endif()
