#pragma once

#include <string_view>

namespace mailprep {

// What WriteAll returns when write() took nothing and gave no error: each caller names the cause.
inline constexpr int kWroteNothing = -1;

// Writes every byte, again after a signal; 0, the errno that stopped it, or kWroteNothing.
int WriteAll(int fd, std::string_view bytes);

}  // namespace mailprep
