#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace mailprep {

// Stops the job without a word to the user: the exception report passes over it in silence.
// The run still ends with the status of a job that failed: nothing was handed off.
class SilentAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// The exception box's text for a failure that left the job, by the box's "." rule; nothing
// for a SilentAbort. A thrown object that is no std::exception has an empty message.
std::optional<std::string> ExceptionBoxTextFor(std::exception_ptr failure);

inline constexpr char kLastChanceCaption[] = "Application Error";

// What the platform can tell about a failure outside the job.
struct FailureFacts {
  std::string className;       // the thrown type, demangled
  std::string moduleName;      // file name of the program, without folder
  std::uintptr_t address = 0;  // 0: not known (a C++ exception does not carry it)
  std::string message;
};

FailureFacts DescribeFailure(std::exception_ptr failure, std::string_view programPath);

// "Exception <class> in module <module> at <address>.\r\n<message>[.]\r\n"; the "." follows a
// message that is not empty and does not end in one.
std::string LastChanceText(const FailureFacts& facts);

// The same text as one line for standard error: its line breaks as blanks, none at its end.
std::string LastChanceLine(const FailureFacts& facts);

}  // namespace mailprep
