/*
 * Turns a caught exception into text for the user. ExceptionBoxTextFor serves failures of the job
 * itself; DescribeFailure gathers facts about any other failure, which LastChanceText lays out and
 * LastChanceLine flattens for standard error. Both entry points rethrow the exception they are
 * given to learn its type, so it must not be null.
 */
#include "shell/exception_report.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "base/line_breaks.h"
#include "base/path_name.h"
#include "shell/application_title.h"

namespace mailprep {
namespace {

std::string Demangle(const char* mangled) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so it is released with free.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  // A name that cannot be demangled is shown as it is.
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

}  // namespace

std::optional<std::string> ExceptionBoxTextFor(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const SilentAbort&) {
    // Must stand before the std::exception handler, which would also match a SilentAbort.
    return std::nullopt;
  } catch (const std::exception& exception) {
    return ExceptionBoxText(exception.what());
  } catch (...) {
    // Empty text still asks for a box, unlike nullopt.
    return std::string();
  }
}

FailureFacts DescribeFailure(std::exception_ptr failure, std::string_view programPath) {
  FailureFacts facts;
  facts.moduleName = LastPathComponent(programPath);
  try {
    std::rethrow_exception(failure);
  } catch (...) {
    // Only meaningful while an exception is being handled, hence inside the catch; it can be null
    // for an exception not thrown by C++.
    const std::type_info* type = abi::__cxa_current_exception_type();
    facts.className = type != nullptr ? Demangle(type->name()) : std::string();
    try {
      // Thrown again to reach what(); an object that is no std::exception keeps its class name and
      // an empty message.
      throw;
    } catch (const std::exception& exception) {
      facts.message = exception.what();
    } catch (...) {
    }
  }
  return facts;
}

std::string LastChanceText(const FailureFacts& facts) {
  // Two hexadecimal digits a byte and the NUL: 17 characters with 64-bit addresses, where an
  // unknown address prints as sixteen zeros.
  char address[2 * sizeof(std::uintptr_t) + 1];
  std::snprintf(address, sizeof address, "%0*jX", static_cast<int>(2 * sizeof(std::uintptr_t)),
                static_cast<std::uintmax_t>(facts.address));
  std::string text = "Exception " + facts.className + " in module " + facts.moduleName + " at " +
                     address + ".\r\n" + facts.message;
  // Stricter than the box's rule: "Failed!" becomes "Failed!." here.
  if (!facts.message.empty() && facts.message.back() != '.') text += '.';
  text += "\r\n";
  return text;
}

std::string LastChanceLine(const FailureFacts& facts) {
  // The text ends in a line break, which turns into blanks at the end; they are cut off.
  std::string line = WithLineBreaks(LastChanceText(facts), " ");
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace mailprep
