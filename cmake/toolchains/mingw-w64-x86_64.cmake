# Cross-builds the 64-bit Windows program with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix);
# its tests run under wine64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw_triplet x86_64-w64-mingw32)
set(mingw_wine wine64 wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
