#pragma once

#include <string_view>
#include <vector>

namespace mailprep {

// The fields of a list such as PATH: what stands between the delimiters, empty fields included,
// views into `text`. n delimiters make n + 1 fields, so an empty text is one empty field; a
// caller that counts an empty field as none skips it.
std::vector<std::string_view> SplitAt(std::string_view text, char delimiter);

}  // namespace mailprep
