#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "intake/control_file.h"
#include "mapi/message_boxes.h"
#include "mapi/simple_mapi.h"
#include "shell/invocation.h"
#include "shell/mail_job.h"

namespace mailprep {

struct WindowedRun {
  const Invocation& invocation;
  ControlFileOpener& opener;
  SimpleMapi& mapi;
  MessageBoxes& boxes;
};

// Creates the hidden application window and the main window, runs the job in the main window's
// first show and the run loop until a close request is taken; gives the exit status. Needs a
// QApplication.
ExitStatus RunWindowed(const WindowedRun& run);

// The box of a failure outside the job, without owner; the run ends with status 1.
ExitStatus ReportLastChance(std::exception_ptr failure, std::string_view programPath,
                            MessageBoxes& boxes);

// The whole program in a session with a display: Qt on the given platform (empty: Qt's own
// choice), the windows, the job.
int RunWithDisplay(const Invocation& invocation, const std::string& qtPlatform);

}  // namespace mailprep
