#pragma once

#include <string_view>

namespace mailprep {

// What follows the last `separator`, or the whole path without one.
std::string_view LastPathComponent(std::string_view path, char separator = '/');

// The file's own name as the platform writes paths: behind the last '/' on POSIX; behind the
// last '\\' or ':' on Windows, where the second byte of a double-byte character is neither.
std::string_view FileNamePart(std::string_view path);

}  // namespace mailprep
