#pragma once

#include <string>
#include <vector>

namespace mailprep {

// What the session says about the displays it has, from the environment.
struct DisplaySettings {
  std::string x11Display;      // DISPLAY
  std::string waylandDisplay;  // WAYLAND_DISPLAY: a socket name, or a path
  std::string runtimeFolder;   // XDG_RUNTIME_DIR: where a Wayland socket name lies
  std::string xAuthorityFile;  // XAUTHORITY, or ~/.Xauthority: the X server's cookies
  std::string qtPlatforms;     // QT_QPA_PLATFORM: the platforms Qt is told to try, ';' between
  std::vector<std::string> qtPlatformPluginFolders;  // where Qt finds its platform plugins
};

DisplaySettings SessionDisplaySettings();

// Whether this program can open windows, and the Qt platform to open them with.
struct WindowAccess {
  bool canOpenWindows = false;
  // "xcb" or "wayland" when only that window system can be used; empty when Qt's own choice
  // can be left to it (both work, or the session names Qt's platforms itself).
  std::string qtPlatform;
};

// Windows need DISPLAY or WAYLAND_DISPLAY, and the display named there answering: an X server
// that accepts the connection setup (with the user's cookie) on its socket or TCP port, or a
// Wayland compositor's socket that takes a connection when Qt has its Wayland plugin. An X
// connection that was accepted stays open until the process ends, so that a server that resets
// when its last client leaves is still there for Qt.
WindowAccess ProbeWindowAccess(const DisplaySettings& settings);

// Whether the display named by the session answers any program that brings its own toolkit:
// the X server at DISPLAY accepts the connection setup, or the compositor at WAYLAND_DISPLAY
// takes a connection. Qt's platforms and plugins play no part: they are this program's own.
bool DisplayAnswers(const DisplaySettings& settings);

// For this process's session.
bool SessionDisplayAnswers();

}  // namespace mailprep
