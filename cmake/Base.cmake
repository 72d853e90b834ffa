# Small helpers every other folder may use; they include nothing else of the project. The same
# sources on every platform.
add_library(mailprep_base STATIC
  src/base/ascii_case.cpp
  src/base/hex_escape.cpp
  src/base/line_breaks.cpp
  src/base/path_name.cpp
  src/base/utf8.cpp
  src/base/write_all.cpp
)
target_include_directories(mailprep_base PUBLIC src)
