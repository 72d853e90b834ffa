# Cross-builds the 32-bit Windows program, for 32-bit mail systems, with Debian's mingw-w64
# (g++-mingw-w64-i686-posix); its tests run under the 32-bit loader of wine32.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(mingw_triplet i686-w64-mingw32)
set(mingw_wine wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
