# What both mingw-w64 toolchain files share; each sets mingw_triplet and mingw_wine first.
# The -posix thread model, because GoogleTest needs std::mutex. Programs built here run under
# Wine when its loader of the same bitness is found, so that ctest runs the Windows tests on Linux.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  # Debian keeps the loaders out of PATH unless the package "wine" is installed as well.
  find_program(MAILPREP_WINE NAMES ${mingw_wine} HINTS /usr/lib/wine)
  if(MAILPREP_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh ${MAILPREP_WINE})
  endif()
endif()
