# Checks, on the build machine, the exports of the tests' MAPI32.DLL from the .def file the linker
# wrote for it: what a program of that bitness finds with GetProcAddress. A 32-bit caller asks for
# the plain names, whose __stdcall functions clear the published 24, 20 and 16 bytes of
# parameters; a 64-bit caller for the plain names of its one calling convention.
#   cmake -Ddef=MAPI32.def -Dbits=32|64 -P CheckMapi32Exports.cmake
if(bits EQUAL 32)
  set(expected "MAPILogoff = MAPILogoff@16" "MAPILogon = MAPILogon@24"
               "MAPISendMail = MAPISendMail@20")
else()
  set(expected "MAPILogoff" "MAPILogon" "MAPISendMail")
endif()

file(STRINGS "${def}" lines)
set(exports)
foreach(line IN LISTS lines)
  # "    NAME = DECORATED @ORDINAL" or "    NAME @ORDINAL"; the ordinals are the linker's to choose.
  if(line MATCHES "^[ \t]+(.*[^ \t])[ \t]+@[0-9]+[ \t]*$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT exports)
if(NOT exports STREQUAL expected)
  string(REPLACE ";" ", " found "${exports}")
  string(REPLACE ";" ", " wanted "${expected}")
  message(FATAL_ERROR "${def}: the ${bits}-bit MAPI32.DLL exports ${found}; "
                      "a ${bits}-bit caller expects ${wanted}")
endif()
