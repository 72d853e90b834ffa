# Cross-builds the Windows program with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix): the
# -posix thread model, because GoogleTest needs std::mutex. Programs built here run under Wine
# when wine64 is found, so that ctest can run the Windows tests on Linux.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  # Debian keeps wine64 out of PATH unless the package "wine" is installed as well.
  find_program(MAILPREP_WINE NAMES wine64 wine PATHS /usr/lib/wine)
  if(MAILPREP_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MAILPREP_WINE})
  endif()
endif()
