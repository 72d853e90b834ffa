// The windowed shell on Qt's offscreen platform: the job in Form1's first show, the boxes, the
// window that stays after a failure, and the exit status of each path.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>
#include <QTranslator>
#include <QWindow>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "borrowed_system.h"
#include "catalogues.h"
#include "desktop/desktop_mapi.h"
#include "fake_desktop_system.h"
#include "intake/control_file.h"
#include "language/translation.h"
#include "memory_control_files.h"
#include "owned_message.h"
#include "recording_mapi.h"
#include "shell/exception_report.h"
#include "shell/main_window.h"
#include "shell/qt_platform.h"
#include "shell/windowed_shell_posix.h"

namespace mailprep {
namespace {

// One QApplication for the whole test binary, made when a test first needs it (gtest_main
// owns main()), and deleted by gtest's teardown: Qt crashes when it is left to the exit handlers.
class QtApplicationEnvironment : public ::testing::Environment {
 public:
  // The platform variable is set before the QApplication is built because Qt picks its platform
  // plugin in that constructor. The last argument 1 makes setenv overwrite a value inherited from
  // the shell, so the tests need no display. Later calls return the same object.
  static QApplication& Application() {
    if (!application_) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      application_ = std::make_unique<QApplication>(argumentCount_, arguments_);
    }
    return *application_;
  }
  // Resetting an empty pointer does nothing, so a run whose tests never asked for the application
  // also ends well.
  void TearDown() override { application_.reset(); }

 private:
  // QApplication takes the count by reference and keeps using the argument array, so both must
  // live as long as it does. Locals of Application() would dangle after the return.
  static inline int argumentCount_ = 1;
  static inline char programName_[] = "mailprep_tests";
  // The null entry ends the array as argv convention demands and isn't counted in argumentCount_.
  static inline char* arguments_[] = {programName_, nullptr};
  static inline std::unique_ptr<QApplication> application_;
};

// The initializer runs before main(), so the environment is registered before the tests start.
// gtest takes ownership of the object, which therefore must not be deleted here; the pointer
// itself is never read, hence the attribute.
[[maybe_unused]] const ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

QApplication& TestApplication() { return QtApplicationEnvironment::Application(); }

// The main window as a caller finds it, by the object name the stored form gives it; null
// before and after the run.
MainWindow* FindMainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // The cast gives null when a widget of that name isn't a MainWindow, so callers need only the
    // one null check.
    if (widget->objectName() == "Form1") return qobject_cast<MainWindow*>(widget);
  }
  return nullptr;
}

// Asks the native window rather than the widget: QWidget::isVisible() is already true while the
// first show event is being handled, whereas the QWindow becomes visible only after it. A widget
// without a native window has a null handle and counts as not mapped.
bool IsMapped(const QWidget* widget) {
  return widget != nullptr && widget->windowHandle() != nullptr &&
         widget->windowHandle()->isVisible();
}

// What one box showed, copied while it was still open, since the box and its owner may be
// destroyed before the test checks anything.
struct SeenBox {
  QMessageBox::Icon icon;
  QString text;
  QString caption;
  QMessageBox::StandardButtons buttons;
  Qt::WindowModality modality;
  QWidget* owner;  // compare only: gone once the run is over
  // Stays 0 when the box has no parent, the same value the tests pass for "no owner".
  ULONG_PTR ownerHandle;
  QString ownerTitle;
  bool ownerShown;
  bool mainWindowMapped;
  // For AutoText the answer depends on the text itself, so it is worked out with
  // Qt::mightBeRichText, as the label would do.
  bool readAsMarkup;  // the label renders the text as rich text
  QString okText;
};

// The user at the screen: answers every modal box with OK, noting what it showed, and once
// the main window is on the screen with no box open, does what `atTheWindow` says. Boxes have
// their own timer: a box opened by what the user does is still answered.
class ScriptedUser {
 public:
  // Build it before the call that opens a box or runs the shell: that call blocks, and only these
  // timers, firing inside its event loop, can answer. The QApplication must exist already, as the
  // timers need its event dispatcher. Both callbacks capture this object, and its timers stop when
  // it goes.
  explicit ScriptedUser(std::function<void(MainWindow&)> atTheWindow = {})
      : atTheWindow_(std::move(atTheWindow)) {
    QObject::connect(&boxTimer_, &QTimer::timeout, [this] { AnswerBox(); });
    boxTimer_.start(kLookInterval);
    QObject::connect(&windowTimer_, &QTimer::timeout, [this] { UseWindow(); });
    windowTimer_.start(kLookInterval);
  }

  std::vector<SeenBox> boxes;

 private:
  static constexpr int kLookInterval = 5;  // milliseconds

  // Runs inside the box's own nested event loop. Asking for the owner's winId() creates a native
  // window if it had none, so the handle can be compared with the one handed to MAPI. A modal
  // widget other than a QMessageBox is left alone.
  void AnswerBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    QWidget* owner = box->parentWidget();
    boxes.push_back({box->icon(), box->text(), box->windowTitle(), box->standardButtons(),
                     box->windowModality(), owner, owner != nullptr ? owner->winId() : 0,
                     owner != nullptr ? owner->windowTitle() : QString(),
                     owner != nullptr && owner->isVisible(), IsMapped(FindMainWindow()),
                     box->textFormat() == Qt::RichText ||
                         (box->textFormat() == Qt::AutoText && Qt::mightBeRichText(box->text())),
                     box->button(QMessageBox::Ok) != nullptr ? box->button(QMessageBox::Ok)->text()
                                                             : QString()});
    // Without an OK button the box is still dismissed; otherwise its modal loop would never end
    // and the test would hang.
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
    } else {
      box->reject();
    }
  }

  // Waits through as many ticks as it takes: the action must be still unused, no modal widget open
  // and the main window mapped.
  void UseWindow() {
    if (!atTheWindow_ || QApplication::activeModalWidget() != nullptr ||
        !IsMapped(FindMainWindow()))
      return;
    // Emptied before the call, so that a tick arriving while the action spins an event loop can't
    // start it again. The explicit nullptr matters because a moved-from std::function may still
    // hold something.
    auto action = std::move(atTheWindow_);
    atTheWindow_ = nullptr;
    action(*FindMainWindow());
  }

  std::function<void(MainWindow&)> atTheWindow_;
  QTimer boxTimer_;
  QTimer windowTimer_;
};

class ShellWindow : public ::testing::Test {
 protected:
  ShellWindow() { TestApplication(); }

  // The parameters are the words after the program name. The title is separate from the fixed
  // program name, so a test that passes "Mailer" can tell which of the two a window or box shows.
  // Blocks until the run loop has ended.
  ExitStatus Run(std::vector<std::string> parameters, const std::string& title = "mailprep") {
    const Invocation invocation{"mailprep", title, std::move(parameters), StandardInput::kOpen};
    return RunWindowed({invocation, opener, mapi, boxes});
  }

  MemoryControlFiles opener;
  RecordingMapi mapi;
  QtMessageBoxes boxes;
};

TEST_F(ShellWindow, FormPropertiesComeFromTheDesignerForm) {
  // Both callbacks do nothing and the form is never shown, so only what the constructor sets is
  // under test.
  MainWindow form([] {}, [](std::exception_ptr) {});
  EXPECT_EQ(form.objectName(), "Form1");
  EXPECT_EQ(form.windowTitle(), "Form1");
  EXPECT_EQ(form.size(), QSize(286, 169));
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.isWindowModified());
  // value(0) yields an empty string for an empty list, so a form without a font family fails the
  // comparison instead of crashing.
  EXPECT_EQ(form.font().families().value(0), "Tahoma");
  EXPECT_EQ(form.font().pixelSize(), 11);
  EXPECT_EQ(form.font().styleHint(), QFont::SansSerif);
  EXPECT_FALSE(form.font().bold());
  EXPECT_FALSE(form.font().italic());
  EXPECT_TRUE(form.autoFillBackground());
  EXPECT_EQ(form.backgroundRole(), QPalette::Button);
  EXPECT_EQ(form.windowType(), Qt::Window);
  const Qt::WindowFlags flags = form.windowFlags();
  for (Qt::WindowType hint :
       {Qt::WindowTitleHint, Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
        Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint}) {
    EXPECT_TRUE(flags.testFlag(hint)) << hint;
  }
  // Sizeable: nothing pins the size.
  EXPECT_EQ(form.minimumSize(), QSize(0, 0));
  // QWIDGETSIZE_MAX is Qt's default upper limit, meaning that no maximum was set.
  EXPECT_EQ(form.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

TEST_F(ShellWindow, JobRunsInTheFirstShowBeforeTheWindowIsMappedAndBeforeTheRunLoop) {
  bool runLoopTookAMessage = false;
  // Queued before the run starts, so the first turn of the event loop would deliver it. If the
  // flag is still false at logon, the job ran before the loop did.
  QMetaObject::invokeMethod(
      qApp, [&] { runLoopTookAMessage = true; }, Qt::QueuedConnection);

  // Each default is the opposite of what the test expects, so a logon that never happens fails the
  // checks rather than passing them unnoticed.
  struct Observed {
    bool mainWindowSet = false;
    bool mapped = true;
    bool exposed = true;
    bool runLoopTookAMessage = true;
  } duringJob;
  bool mappedOnceTheLoopRuns = false;
  bool stillShownAfterTheCloseRequest = false;
  // Logon is the point inside the job where the test can look around: the main window exists by
  // then but must not be on the screen yet.
  mapi.onLogon = [&] {
    duringJob = {FindMainWindow() != nullptr, IsMapped(FindMainWindow()),
                 FindMainWindow() != nullptr && FindMainWindow()->windowHandle() != nullptr &&
                     FindMainWindow()->windowHandle()->isExposed(),
                 runLoopTookAMessage};
    // Taken by the run loop after the show step, and before the quit that the job posts last.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
          mappedOnceTheLoopRuns = IsMapped(FindMainWindow());
          stillShownAfterTheCloseRequest =
              FindMainWindow() != nullptr && FindMainWindow()->isVisible();
        },
        Qt::QueuedConnection);
  };
  // No action is given, as the run must end by itself. The user is there to dismiss an unexpected
  // box, which would otherwise block the test, and to record it for the check below.
  ScriptedUser user;

  EXPECT_EQ(Run({"sub:Report"}), ExitStatus::kSuccess);

  EXPECT_TRUE(duringJob.mainWindowSet);
  EXPECT_FALSE(duringJob.mapped);
  EXPECT_FALSE(duringJob.exposed);
  EXPECT_FALSE(duringJob.runLoopTookAMessage);
  EXPECT_TRUE(mappedOnceTheLoopRuns);
  EXPECT_TRUE(stillShownAfterTheCloseRequest);
  EXPECT_TRUE(runLoopTookAMessage);
  EXPECT_EQ(mapi.logons, 1);
  EXPECT_EQ(mapi.sends, 1);
  EXPECT_EQ(mapi.logoffs, 1);
  EXPECT_EQ(mapi.subject, "Report");
  EXPECT_TRUE(user.boxes.empty());
  EXPECT_EQ(FindMainWindow(), nullptr);
}

TEST_F(ShellWindow, UiHandleIsTheHiddenApplicationWindowTitledByTheProgram) {
  struct Observed {
    bool found = false;
    bool shown = true;
    bool isTheMainWindow = true;
    QString title;
  } applicationWindow;
  mapi.onLogon = [&] {
    // Turns the native handle back into its widget. This has to happen during logon, because the
    // window is gone once Run returns.
    QWidget* window = QWidget::find(static_cast<WId>(mapi.logonUi));
    if (window == nullptr) return;
    applicationWindow = {true, window->isVisible(), window == FindMainWindow(),
                         window->windowTitle()};
  };
  EXPECT_EQ(Run({"sub:x"}, "Mailer"), ExitStatus::kSuccess);
  EXPECT_TRUE(applicationWindow.found);
  EXPECT_FALSE(applicationWindow.shown);
  EXPECT_FALSE(applicationWindow.isTheMainWindow);
  EXPECT_EQ(applicationWindow.title, "Mailer");
}

TEST_F(ShellWindow, ExitStatusAndBoxesOfEachHandOff) {
  struct Row {
    const char* label;
    std::vector<std::string> parameters;
    ULONG logonResult;
    ULONG sendResult;
    ExitStatus status;
    int sends;
    // Only the failed logon brings a box. A send that fails changes the exit status alone, and a
    // user abort counts as success.
    bool errorBox;
  };
  const Row rows[] = {
      {"no parameters: nothing to hand off",
       {},
       SUCCESS_SUCCESS,
       SUCCESS_SUCCESS,
       ExitStatus::kSuccess,
       0,
       false},
      {"handed off",
       {"sub:Report"},
       SUCCESS_SUCCESS,
       SUCCESS_SUCCESS,
       ExitStatus::kSuccess,
       1,
       false},
      {"discarded in the compose window",
       {"sub:Report"},
       SUCCESS_SUCCESS,
       MAPI_E_USER_ABORT,
       ExitStatus::kSuccess,
       1,
       false},
      {"the client could not take it",
       {"sub:Report"},
       SUCCESS_SUCCESS,
       MAPI_E_FAILURE,
       ExitStatus::kNotHandedOff,
       1,
       false},
      {"no mail session",
       {"sub:Report"},
       MAPI_E_LOGIN_FAILURE,
       SUCCESS_SUCCESS,
       ExitStatus::kNotHandedOff,
       0,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Clears the counters and results of the row before; otherwise sends would add up from row to
    // row.
    mapi = RecordingMapi();
    mapi.logonResult = row.logonResult;
    mapi.sendResult = row.sendResult;
    ScriptedUser user;

    EXPECT_EQ(Run(row.parameters), row.status);

    EXPECT_EQ(mapi.sends, row.sends);
    // ASSERT rather than EXPECT, because the next block indexes boxes[0], which must not happen on
    // an empty vector.
    ASSERT_EQ(user.boxes.size(), row.errorBox ? 1u : 0u);
    if (row.errorBox) {
      const SeenBox& box = user.boxes[0];
      EXPECT_EQ(box.text, "Erreur pendant l'envoi du mail");
      EXPECT_EQ(box.caption, "Erreur");
      EXPECT_EQ(box.icon, QMessageBox::Critical);
      EXPECT_EQ(box.buttons, QMessageBox::Ok);
      EXPECT_EQ(box.modality, Qt::ApplicationModal);
      EXPECT_EQ(box.ownerHandle, mapi.logonUi);  // the UI handle: the application window
      EXPECT_FALSE(box.mainWindowMapped);
    }
  }
}

TEST_F(ShellWindow, ExceptionBoxThenTheEmptyWindowStaysUntilTheUserClosesIt) {
  struct AtTheWindow {
    bool visible = false;
    bool stillMappedAfterClose = false;
  } atTheWindow;
  // Runs once, after the exception box is answered and the window has been mapped. Its close() is
  // also what lets Run return, since after a failure the window stays open.
  ScriptedUser user([&](MainWindow& form) {
    atTheWindow.visible = form.isVisible();
    // Neither a restore nor a second show may run the job again.
    form.showMinimized();
    form.showNormal();
    form.hide();
    form.show();
    form.close();  // the user's close: the run loop is asked to end, the window stays
    atTheWindow.stillMappedAfterClose = IsMapped(&form);
  });

  // The missing control file sits between two good parameters. With no logon recorded, neither the
  // subject before it nor the one after it leads to a hand-off.
  EXPECT_EQ(Run({"sub:before", "ctrf:missing.txt", "sub:after"}, "Mailer"), ExitStatus::kJobFailed);

  ASSERT_EQ(user.boxes.size(), 1u);
  const SeenBox& box = user.boxes[0];
  EXPECT_EQ(box.text, "File not found.");
  EXPECT_EQ(box.caption, "Mailer");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.buttons, QMessageBox::Ok);
  EXPECT_EQ(box.modality, Qt::ApplicationModal);
  // No window is active while the job runs: the box belongs to the application window.
  EXPECT_NE(box.ownerHandle, 0u);
  EXPECT_EQ(box.ownerTitle, "Mailer");
  EXPECT_FALSE(box.ownerShown);
  EXPECT_FALSE(box.mainWindowMapped);
  EXPECT_TRUE(atTheWindow.visible);
  EXPECT_TRUE(atTheWindow.stillMappedAfterClose);
  // One entry, although the form was restored and shown again above: the job opened the file a
  // single time.
  EXPECT_EQ(opener.opened, std::vector<std::string>{"missing.txt"});
  EXPECT_EQ(mapi.logons, 0);
}

TEST_F(ShellWindow, ExceptionsFromTheHandOff) {
  struct NotAStandardException {};
  struct Row {
    const char* label;
    std::function<void()> failure;
    // nullopt means that no box may open; a value means exactly one box with that text.
    std::optional<QString> boxText;
  };
  const Row rows[] = {
      {"runtime error gets its dot", [] { throw std::runtime_error("Connection refused"); },
       "Connection refused."},
      {"message ending in '!' unchanged", [] { throw std::runtime_error("Client crashed!"); },
       "Client crashed!"},
      {"no std::exception: empty box", [] { throw NotAStandardException{}; }, ""},
      {"silent abort: no box", [] { throw SilentAbort(); }, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    mapi = RecordingMapi();
    mapi.onLogon = row.failure;
    bool windowShownAfterwards = false;
    // The window must appear even after the silent abort, which opens no box, and the user has to
    // close it for the run to end.
    ScriptedUser user([&](MainWindow& form) {
      windowShownAfterwards = true;
      form.close();
    });

    EXPECT_EQ(Run({"sub:x"}, "Mailer"), ExitStatus::kJobFailed);

    EXPECT_TRUE(windowShownAfterwards);
    EXPECT_EQ(mapi.sends, 0);
    if (!row.boxText) {
      EXPECT_TRUE(user.boxes.empty());
      continue;
    }
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, *row.boxText);
    EXPECT_EQ(user.boxes[0].caption, "Mailer");
    EXPECT_EQ(user.boxes[0].icon, QMessageBox::Critical);
  }
}

// ShowMessageBox blocks until the box is answered, so each row has its ScriptedUser in place
// first. The owner is passed as a native handle and must come back as the same QWidget, while
// handle 0 must give a box without a parent.
TEST(QtMessageBoxes, PlainTextIconOneOkModalOwner) {
  TestApplication();
  QWidget owner;
  owner.setWindowTitle("owner");
  const ULONG_PTR ownerHandle = owner.winId();
  struct Row {
    const char* label;
    ULONG_PTR owner;
    BoxIcon icon;
    std::string text;
    QMessageBox::Icon qtIcon;
    QWidget* qtOwner;
    QString qtText;
  };
  // The UTF-8 literal is split in two because a hex escape swallows the hex digits that follow it:
  // written in one piece, the "ce" would become part of the \xA8 escape.
  const Row rows[] = {
      {"error box owned by a window", ownerHandle, BoxIcon::kError,
       "Erreur pendant l'envoi du mail", QMessageBox::Critical, &owner,
       "Erreur pendant l'envoi du mail"},
      {"warning without owner", 0, BoxIcon::kWarning, "r.pdf did not travel", QMessageBox::Warning,
       nullptr, "r.pdf did not travel"},
      {"markup is shown as written", 0, BoxIcon::kError, "<b>a&amp;b</b>", QMessageBox::Critical,
       nullptr, "<b>a&amp;b</b>"},
      {"UTF-8 text", ownerHandle, BoxIcon::kError,
       "Pi\xC3\xA8"
       "ce",
       QMessageBox::Critical, &owner,
       QString::fromUtf8("Pi\xC3\xA8"
                         "ce")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ScriptedUser user;
    QtMessageBoxes boxes;
    boxes.ShowMessageBox(row.owner, row.text, "mailprep", row.icon);
    ASSERT_EQ(user.boxes.size(), 1u);
    const SeenBox& box = user.boxes[0];
    EXPECT_EQ(box.icon, row.qtIcon);
    EXPECT_EQ(box.text, row.qtText);
    EXPECT_FALSE(box.readAsMarkup);
    EXPECT_EQ(box.caption, "mailprep");
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_EQ(box.modality, Qt::ApplicationModal);
    EXPECT_EQ(box.owner, row.qtOwner);
  }
}

// A refusal of the desktop provider, shown in the user's language, with Qt's own words (the
// button) in the same language from Qt's translations.
TEST(QtMessageBoxes, BoxAndItsButtonSpeakTheUsersLanguage) {
  TestApplication();
  for (const std::string& language : LanguagesAndEnglish()) {
    SCOPED_TRACE(language.empty() ? "English" : language);
    InLanguage inLanguage(language);
    // Declared inside the loop, so its destructor takes it out of the application before the next
    // language is tried. For English the installation is expected to report false, as Qt's source
    // texts are English already.
    QTranslator qtTexts;
    EXPECT_EQ(InstallQtTranslation(qtTexts, ChosenLanguage()), !language.empty())
        << "Qt's translations (Debian: qt6-translations-l10n)";
    // "OK" is "OK" in all three; the button's other words show the translation is in.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel") != "Cancel",
              !language.empty());
    Journal journal;
    FakeDesktopSystem system{journal};
    system.AddProgram("/usr/bin/thunderbird");
    system.handler = {
        "thunderbird.desktop", {"thunderbird", "%u"}, "thunderbird", HandlerWindow::kOwnWindow};
    // The message names just "folder", while the expected text has the full path, so the name must
    // be resolved against /home/ann. Being a folder, it is refused as "not a file".
    system.AddFile("/home/ann/folder", FakeFile{FileType::kFolder, true, true, {}});
    QtMessageBoxes boxes;
    std::unique_ptr<SimpleMapi> mapi = CreateDesktopMapi(boxes, Borrowed(system));
    OwnedMessage message({{}, std::nullopt, std::nullopt, {"folder"}});
    ScriptedUser user;

    EXPECT_EQ(mapi->MAPISendMail(0, 0, const_cast<MapiMessage*>(&message.message()), 0, 0),
              static_cast<ULONG>(MAPI_E_ATTACHMENT_NOT_FOUND));

    ASSERT_EQ(user.boxes.size(), 1u);
    const LoadedCatalogue catalogue = LoadCatalogue(language);
    auto text = [&](const char* source) { return catalogue.Text(source); };
    // Built from the inside out: the reason and path fill the attachment sentence, and the result
    // fills the %1 of the outer one. Each template is looked up in the catalogue before it is
    // filled.
    const std::string expected = Filled(text("%1; nothing was handed to the mail client."),
                                        {Filled(text("The attachment \"%1\" cannot be found (%2)"),
                                                {"/home/ann/folder", text("not a file")})});
    EXPECT_EQ(user.boxes[0].text.toStdString(), expected);
    EXPECT_EQ(user.boxes[0].okText, QCoreApplication::translate("QPlatformTheme", "OK"));
  }
}

TEST(QtMessageBoxes, TextIsNeverReadAsMarkup) {
  TestApplication();
  // Starts as the wrong answer, so the test fails if the timer fires without finding a box.
  Qt::TextFormat format = Qt::RichText;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      format = box->textFormat();
      box->button(QMessageBox::Ok)->click();
    }
  });
  QtMessageBoxes().ShowMessageBox(0, "<i>x</i>", "mailprep", BoxIcon::kError);
  EXPECT_EQ(format, Qt::PlainText);
}

TEST(QtApplicationWindows, DisablesVisibleEnabledWindowsAndEnablesThoseThatRemain) {
  TestApplication();
  QWidget shown;
  shown.show();
  // On the heap because it is deleted while the windows are disabled; enabling them again must
  // cope with a window that is gone.
  auto* closedDuringTheCall = new QWidget;
  closedDuringTheCall->show();
  QWidget hidden;
  QWidget alreadyDisabled;
  alreadyDisabled.setEnabled(false);
  alreadyDisabled.show();

  QtApplicationWindows windows;
  // The returned object remembers which windows were switched off, and destroying it switches the
  // survivors back on. The hidden window is passed over, and the one disabled beforehand must stay
  // disabled at the end.
  std::unique_ptr<DisabledWindows> disabled = windows.DisableAll();
  EXPECT_FALSE(shown.isEnabled());
  EXPECT_FALSE(closedDuringTheCall->isEnabled());
  EXPECT_TRUE(hidden.isEnabled());
  delete closedDuringTheCall;
  EXPECT_FALSE(shown.isEnabled());
  disabled.reset();

  EXPECT_TRUE(shown.isEnabled());
  EXPECT_TRUE(hidden.isEnabled());
  EXPECT_FALSE(alreadyDisabled.isEnabled());
}

TEST(ShellLastChance, BoxWithoutOwnerAndStatusOne) {
  TestApplication();
  ScriptedUser user;
  QtMessageBoxes boxes;
  ExitStatus status = ExitStatus::kSuccess;
  try {
    throw InOutError(IoFailure::kTooManyOpenFiles, EMFILE);
  } catch (...) {
    // Called inside the handler, where current_exception() still refers to the thrown object. Of
    // the module path only the last component, MAILER.EXE, may appear in the text.
    status = ReportLastChance(std::current_exception(), "/usr/bin/MAILER.EXE", boxes);
  }
  EXPECT_EQ(status, ExitStatus::kJobFailed);
  ASSERT_EQ(user.boxes.size(), 1u);
  const SeenBox& box = user.boxes[0];
  EXPECT_EQ(box.caption, "Application Error");
  EXPECT_EQ(box.text,
            "Exception mailprep::InOutError in module MAILER.EXE at 0000000000000000.\r\n"
            "Too many open files.\r\n");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.buttons, QMessageBox::Ok);
  EXPECT_EQ(box.modality, Qt::ApplicationModal);
  EXPECT_EQ(box.owner, nullptr);
}

}  // namespace
}  // namespace mailprep
