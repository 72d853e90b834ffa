/*
 * Gathers main's arguments into one owned Invocation, from which both the console and the window
 * path run.
 */
#include "shell/invocation.h"

#include "shell/application_title.h"

namespace mailprep {

Invocation InvocationOf(int argc, const char* const* argv, StandardInput standardInput) {
  Invocation invocation;
  invocation.programPath = argc > 0 && argv[0] != nullptr ? argv[0] : "mailprep";
  invocation.title = ApplicationTitle(invocation.programPath);
  // Without this check, argc 0 would make the range start after its end.
  if (argc > 1) invocation.parameters.assign(argv + 1, argv + argc);
  invocation.standardInput = standardInput;
  return invocation;
}

}  // namespace mailprep
