/*
 * Runs the mail job inside a native Windows program with two windows: a zero-size application
 * window that holds the taskbar entry, and a main window owned by it. RunWin32Program builds one
 * Program, whose Run registers the classes, creates the windows and the mail interface, performs
 * the show step and then pumps messages until WM_QUIT. The show step runs the job once, either
 * directly or, after a minimized start, when the application window is restored. Both window
 * procedures find the Program through user data stored at creation. The status set by the job
 * outlasts the loop and becomes the exit status.
 */
#include "shell/windowed_shell_win32.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "base/path_name.h"
#include "intake/control_files_win32.h"
#include "mapi/mail_provider.h"
#include "shell/application_title.h"
#include "shell/command_line_win32.h"
#include "shell/exception_report.h"
#include "shell/mail_job.h"

namespace mailprep {
namespace {

constexpr char kApplicationClass[] = "TApplication";
constexpr char kMainWindowClass[] = "TForm1";
constexpr char kMainWindowCaption[] = "Form1";

// The stored form properties, at 96 pixels per inch.
constexpr int kDesignedPixelsPerInch = 96;
// The client area without caption and borders: 22 by 13 times the designed text height, so scaling
// by whole text heights leaves no rounding.
constexpr int kClientWidth = 286;
constexpr int kClientHeight = 169;
// A negative height asks CreateFontA for a character height; a positive one would mean the cell
// height, internal leading included.
constexpr int kFontHeight = -11;
constexpr char kFontName[] = "Tahoma";
constexpr int kDesignedTextHeight = 13;

// AdjustWindowRectEx and CreateWindowExA must both get this style, or the computed frame would not
// fit the client area.
constexpr DWORD kMainWindowStyle = WS_OVERLAPPEDWINDOW;  // sizeable, system menu, min and max boxes
constexpr DWORD kApplicationStyle =
    WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX;

enum class WindowState { kNormal, kMaximized, kMinimized };

// Enables again, on destruction, each window it disabled that still exists.
class DisabledWin32Windows : public DisabledWindows {
 public:
  ~DisabledWin32Windows() override {
    for (HWND window : windows) {
      if (IsWindow(window)) (void)EnableWindow(window, TRUE);
    }
  }
  std::vector<HWND> windows;
};

// Records only the windows it disabled itself, so one that was disabled before, by an outer
// DisableAll for instance, is not enabled too early. Returning TRUE keeps the enumeration going.
BOOL CALLBACK DisableIfEnabled(HWND window, LPARAM found) {
  if (IsWindowVisible(window) && IsWindowEnabled(window)) {
    (void)EnableWindow(window, FALSE);
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  }
  return TRUE;
}

// The start-up show command, as the class library takes it.
WindowState StartupWindowState() {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  // wShowWindow has a meaning only when the flag is set. Without it the default command falls
  // through both tests below and gives kNormal.
  int command = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
  if (command == SW_SHOWMAXIMIZED) return WindowState::kMaximized;
  if (command == SW_SHOWMINNOACTIVE) return WindowState::kMinimized;
  return WindowState::kNormal;
}

// The one run of the program: its windows and what the show step needs. Window procedures
// reach it through the window's user data.
class Program {
 public:
  Program() : title_(TitleFromModulePath(ModuleFilePath())), parameters_(CommandLineParameters()) {}
  // The main window goes first: destroying its owner would destroy it too and leave a dead handle
  // here. The font goes last, when no window uses it any more. Null handles are skipped, so this
  // also cleans up after a Run that threw halfway.
  ~Program() {
    if (mainWindow_ != nullptr) (void)DestroyWindow(mainWindow_);
    if (application_ != nullptr) (void)DestroyWindow(application_);
    if (font_ != nullptr) (void)DeleteObject(font_);
  }
  // The windows keep this object's address in their user data, so a copy would not be the one they
  // call.
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The order matters: classes before windows, the application window before the main window it
  // owns, and mapi_ before the show step, whose job dereferences it.
  int Run() {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    RegisterClasses(instance);
    CreateApplicationWindow(instance);
    CreateMainWindow(instance);
    mapi_ = CreateSimpleMapi(std::getenv(kMailClientVariable), boxes_, 2);

    state_ = StartupWindowState();
    if (state_ == WindowState::kMinimized) {
      // The job waits until the user restores the program from its taskbar entry.
      waiting_ = true;
      (void)ShowWindow(application_, SW_SHOWMINNOACTIVE);
    } else {
      ShowStep();
    }
    RunLoop();
    return static_cast<int>(status_);
  }

 private:
  static Program* Of(HWND window) {
    return reinterpret_cast<Program*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  }

  static LRESULT CALLBACK ApplicationProcedure(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    if (message == WM_NCCREATE) Adopt(window, lParam);
    Program* program = Of(window);
    // Messages sent before WM_NCCREATE find no user data yet and get the default handling.
    if (program == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    try {
      switch (message) {
        case WM_CLOSE:
          program->CloseRequest();
          return 0;
        case WM_SYSCOMMAND:
          // The system uses the low four bits of wParam itself, so they are masked off: 0xF122
          // still counts as SC_RESTORE, 0xF120. The default handling restores the window first;
          // then the postponed show step runs, with the main window in its normal state.
          if ((wParam & 0xFFF0) == SC_RESTORE && program->waiting_) {
            LRESULT result = DefWindowProcA(window, message, wParam, lParam);
            program->waiting_ = false;
            program->state_ = WindowState::kNormal;
            program->ShowStep();
            return result;
          }
          break;
        default:
          break;
      }
    } catch (...) {
      // An exception must not leave a window procedure, because its caller is system code.
      program->Report(std::current_exception());
      return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }

  static LRESULT CALLBACK MainWindowProcedure(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    if (message == WM_NCCREATE) Adopt(window, lParam);
    Program* program = Of(window);
    if (program != nullptr && message == WM_CLOSE) {
      // The main window is neither hidden nor destroyed: the run loop ends instead.
      program->CloseRequest();
      return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }

  // lpCreateParams is the last argument of CreateWindowExA, here the Program's own address. Both
  // procedures call this on WM_NCCREATE, before they look the Program up.
  static void Adopt(HWND window, LPARAM lParam) {
    auto* creation = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }

  void RegisterClasses(HINSTANCE instance) {
    WNDCLASSEXA application{};
    application.cbSize = sizeof application;
    application.lpfnWndProc = ApplicationProcedure;
    application.hInstance = instance;
    application.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    application.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    application.lpszClassName = kApplicationClass;
    if (RegisterClassExA(&application) == 0) ThrowLastError();

    WNDCLASSEXA mainWindow{};
    mainWindow.cbSize = sizeof mainWindow;
    mainWindow.style = CS_DBLCLKS;
    mainWindow.lpfnWndProc = MainWindowProcedure;
    mainWindow.hInstance = instance;
    mainWindow.hIcon = application.hIcon;
    mainWindow.hCursor = application.hCursor;
    // Windows accepts a system colour index plus one in place of a brush handle; no brush is
    // created, so none has to be deleted.
    mainWindow.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    mainWindow.lpszClassName = kMainWindowClass;
    if (RegisterClassExA(&mainWindow) == 0) ThrowLastError();
  }

  void CreateApplicationWindow(HINSTANCE instance) {
    // An empty window at the middle of the screen, at 960, 540 on a 1920 by 1080 one. Having no
    // owner, it can have a taskbar entry; the main window, being owned, gets none.
    int left = GetSystemMetrics(SM_CXSCREEN) / 2;
    int top = GetSystemMetrics(SM_CYSCREEN) / 2;
    application_ = CreateWindowExA(0, kApplicationClass, title_.c_str(), kApplicationStyle, left,
                                   top, 0, 0, nullptr, nullptr, instance, this);
    if (application_ == nullptr) ThrowLastError();
  }

  // The main window from the stored properties, scaled to the screen: the font by the pixel
  // density, then the client area by the font's text height against the designed 13.
  void CreateMainWindow(HINSTANCE instance) {
    HDC screen = GetDC(nullptr);
    int pixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
    int fontHeight = kFontHeight;
    if (pixelsPerInch != kDesignedPixelsPerInch) {
      // At 192 pixels per inch the height becomes -22, twice the designed one.
      fontHeight = MulDiv(kFontHeight, pixelsPerInch, kDesignedPixelsPerInch);
    }
    font_ = CreateFontA(fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                        kFontName);
    // Stays at the designed height when the font or its metrics cannot be had, which leaves the
    // client size unscaled.
    int textHeight = kDesignedTextHeight;
    if (font_ != nullptr) {
      // Text metrics describe the font selected into the device context. The previous font is put
      // back before the context is released.
      HGDIOBJ previous = SelectObject(screen, font_);
      TEXTMETRICA metrics{};
      if (GetTextMetricsA(screen, &metrics)) textHeight = metrics.tmHeight;
      (void)SelectObject(screen, previous);
    }
    (void)ReleaseDC(nullptr, screen);

    RECT frame{0, 0, kClientWidth, kClientHeight};
    // A text height of 16 gives a client area of 352 by 208.
    if (textHeight != kDesignedTextHeight) {
      frame.right = MulDiv(kClientWidth, textHeight, kDesignedTextHeight);
      frame.bottom = MulDiv(kClientHeight, textHeight, kDesignedTextHeight);
    }
    (void)AdjustWindowRectEx(&frame, kMainWindowStyle, FALSE, 0);
    // The adjusted frame starts at negative coordinates, so the outer size is the difference of
    // its edges.
    mainWindow_ = CreateWindowExA(0, kMainWindowClass, kMainWindowCaption, kMainWindowStyle,
                                  CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                  frame.bottom - frame.top, application_, nullptr, instance, this);
    if (mainWindow_ == nullptr) ThrowLastError();
    (void)SendMessageA(mainWindow_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }

  // The taskbar entry first, then the job while the main window is still hidden, then the main
  // window shown: also when the job asked to close, and also after an exception box.
  void ShowStep() {
    if (shown_) return;
    // Set before the job runs, so a call that arrives while the job is still busy returns at once.
    shown_ = true;
    // After a minimized start the application window is already visible and is left as it is.
    if (!IsWindowVisible(application_)) {
      (void)SetWindowPos(application_, nullptr, 0, 0, 0, 0,
                         SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    }
    RunJobThenClose();
    int command = state_ == WindowState::kMaximized   ? SW_SHOWMAXIMIZED
                  : state_ == WindowState::kMinimized ? SW_SHOWMINNOACTIVE
                                                      : SW_SHOWNORMAL;
    (void)ShowWindow(mainWindow_, command);
  }

  // The show handler: the job, then the close request; an exception skips the close request
  // and is reported here, where the show step catches it.
  void RunJobThenClose() {
    try {
      Win32ControlFileOpener opener;
      const MailPlatform platform{*mapi_, windows_, boxes_};
      status_ = ExitStatusForSend(
          RunMailJob(parameters_, opener, reinterpret_cast<UiHandle>(application_), platform));
      CloseRequest();
    } catch (...) {
      // No close request follows, so the main window stays open until the user closes it; this
      // status is kept until then.
      status_ = ExitStatus::kJobFailed;
      Report(std::current_exception());
    }
  }

  // Only ends the run loop. The windows live on until the destructor, and the 0 is not used, since
  // Run returns status_.
  void CloseRequest() { PostQuitMessage(0); }

 public:
  void Report(std::exception_ptr failure) {
    std::optional<std::string> text = ExceptionBoxTextFor(failure);
    if (!text) return;
    // A window still holding the mouse capture would keep the mouse from the box, so it is told to
    // let go.
    if (HWND capture = GetCapture()) (void)SendMessageA(capture, WM_CANCELMODE, 0, 0);
    HWND owner = GetActiveWindow();
    if (owner == nullptr) owner = application_;
    HWND previouslyActive = GetActiveWindow();
    // Modal to the application: its other windows take no input while the box is open.
    {
      // The inner block ends before the activation below, because the windows have to be enabled
      // again before one of them is made active.
      std::unique_ptr<DisabledWindows> disabled = windows_.DisableAll();
      (void)MessageBoxA(owner, text->c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
    }
    if (previouslyActive != nullptr && IsWindow(previouslyActive)) {
      (void)SetActiveWindow(previouslyActive);
    }
  }

 private:
  void RunLoop() {
    MSG message;
    for (;;) {
      if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // Unlike GetMessageA, PeekMessageA does not signal WM_QUIT by its result, so it is tested
        // for here.
        if (message.message == WM_QUIT) return;
        (void)TranslateMessage(&message);
        (void)DispatchMessageA(&message);
      } else {
        (void)WaitMessage();
      }
    }
  }

  [[noreturn]] static void ThrowLastError() {
    // Read before anything else, since later calls may overwrite it. Code 5 gives "System Error.
    // Code: 5".
    DWORD errorCode = GetLastError();
    throw std::runtime_error("System Error.  Code: " + std::to_string(errorCode));
  }

  std::string title_;
  std::vector<std::string> parameters_;
  HWND application_ = nullptr;
  HWND mainWindow_ = nullptr;
  HFONT font_ = nullptr;
  // Declared before mapi_, which is created with boxes_, so that mapi_ is destroyed first.
  Win32MessageBoxes boxes_;
  Win32ApplicationWindows windows_;
  std::unique_ptr<SimpleMapi> mapi_;
  WindowState state_ = WindowState::kNormal;
  bool waiting_ = false;
  bool shown_ = false;
  // Remains kSuccess when a minimized program is closed before it was ever restored, in which case
  // the job has not run.
  ExitStatus status_ = ExitStatus::kSuccess;
};

}  // namespace

std::string TitleFromModulePath(std::string modulePath) {
  // OemToCharA needs a terminated string and may convert in place. The resize below drops the
  // terminator again.
  modulePath.push_back('\0');
  (void)OemToCharA(modulePath.data(), modulePath.data());
  modulePath.resize(std::char_traits<char>::length(modulePath.c_str()));
  return TitleFromFileName(LastPathComponent(modulePath, '\\'));
}

std::string ModuleFilePath() {
  char path[256];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A path that does not fit gives a length equal to the buffer size, and its first 255 bytes are
  // used. A failed call gives 0 and so an empty path.
  return std::string(path, length < sizeof path ? length : sizeof path - 1);
}

// The views need not end in a null character, so both are copied; the temporary strings live until
// MessageBoxA has returned.
void Win32MessageBoxes::ShowMessageBox(ULONG_PTR owner, std::string_view text,
                                       std::string_view caption, BoxIcon icon) {
  UINT style = MB_OK | (icon == BoxIcon::kError ? MB_ICONERROR : MB_ICONWARNING);
  (void)MessageBoxA(reinterpret_cast<HWND>(owner), std::string(text).c_str(),
                    std::string(caption).c_str(), style);
}

std::unique_ptr<DisabledWindows> Win32ApplicationWindows::DisableAll() {
  auto disabled = std::make_unique<DisabledWin32Windows>();
  (void)EnumThreadWindows(GetCurrentThreadId(), DisableIfEnabled,
                          reinterpret_cast<LPARAM>(&disabled->windows));
  return disabled;
}

int RunWin32Program() {
  // The dry run's trace and the diagnostics are bytes: no CR added before LF.
  (void)_setmode(1, _O_BINARY);
  (void)_setmode(2, _O_BINARY);
  // When Run throws, the destructor closes the windows before the caller's handler can show its
  // last-chance box.
  Program program;
  return program.Run();
}

int ReportLastChance(std::exception_ptr failure) {
  std::string modulePath = ModuleFilePath();
  std::string text = LastChanceText(DescribeFailure(failure, LastPathComponent(modulePath, '\\')));
  (void)MessageBoxA(nullptr, text.c_str(), kLastChanceCaption, MB_TASKMODAL | MB_ICONERROR);
  return static_cast<int>(ExitStatus::kJobFailed);
}

}  // namespace mailprep
