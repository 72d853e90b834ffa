// GIO opened when the desktop route first needs it: a library that cannot be opened, or that
// lacks a function, leaves the desktop without a mail handler and says why.

#include "desktop/linux/gio_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "borrowed_system.h"
#include "desktop/desktop_mapi.h"
#include "desktop/linux/real_desktop_system.h"
#include "recording_ui.h"
#include "run_program.h"
#include "temp_folder.h"

namespace mailprep {
namespace {

// The file the dynamic loader loaded this function from.
std::string LibraryHolding(void* function) {
  Dl_info info{};
  // dladdr returns 0 when no loaded object holds the address, so an empty string means the file is
  // unknown. The name belongs to the loader and is copied into the returned string.
  if (::dladdr(function, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

// One library that GioLibrary has to refuse. The error expected for it is "cannot load ", the
// library, ": " and the reason, so the reason must match the loader's words exactly.
struct Unloadable {
  const char* label;
  std::string library;
  std::string reason;  // what the dynamic loader says
};

std::vector<Unloadable> UnloadableLibraries() {
  // The libc this process already runs on can certainly be opened but has no GIO functions, so its
  // row fails at the symbol lookup and not at the opening. The reason names one function, so that
  // one must be the lookup reported as failing.
  const std::string libc = LibraryHolding(reinterpret_cast<void*>(&::write));
  return {
      {"not there", "libmailprep-absent.so.0",
       "libmailprep-absent.so.0: cannot open shared object file: No such file or directory"},
      {"without GIO's functions", libc,
       libc + ": undefined symbol: g_app_info_get_default_for_uri_scheme"},
  };
}

TEST(GioLibrary, SystemsGioHasEveryFunction) {
  GioLibrary gio;
  const GioFunctions* functions = gio.Functions();
  ASSERT_NE(functions, nullptr) << gio.Error();
  EXPECT_EQ(gio.Error(), "");
  // A second call has to return the same table, so a pointer kept from the first call stays
  // usable.
  EXPECT_EQ(gio.Functions(), functions);
  // Each one is the library's function of that name, none left null.
  void* library = ::dlopen(kGioLibraryName, RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD gives a handle only when the library is already in the process, so a non-null one
  // shows that gio keeps it loaded. The handle still counts as a reference, which the dlclose
  // below gives back.
  ASSERT_NE(library, nullptr);
// For a listed name foo, this compares the member foo with the address of g_foo. The list itself
// drives the checks, so a function added to it is covered without a change here.
#define MAILPREP_EXPECT_RESOLVED(name)                                        \
  EXPECT_NE(reinterpret_cast<void*>(functions->name), nullptr) << "g_" #name; \
  EXPECT_EQ(reinterpret_cast<void*>(functions->name), ::dlsym(library, "g_" #name)) << "g_" #name;
  MAILPREP_GIO_FUNCTIONS(MAILPREP_EXPECT_RESOLVED)
#undef MAILPREP_EXPECT_RESOLVED
  (void)::dlclose(library);
}

TEST(GioLibrary, LibraryThatCannotBeLoadedIsNamedWithTheLoadersReason) {
  for (const Unloadable& row : UnloadableLibraries()) {
    SCOPED_TRACE(row.label);
    GioLibrary gio(row.library);
    EXPECT_EQ(gio.Functions(), nullptr);
    EXPECT_EQ(gio.Error(), "cannot load " + row.library + ": " + row.reason);
    // The first answer stands: no second attempt, no other reason.
    EXPECT_EQ(gio.Functions(), nullptr);
    EXPECT_EQ(gio.Error(), "cannot load " + row.library + ": " + row.reason);
  }
}

TEST(GioLibrary, WithoutGioTheDesktopHasNoHandlerAndStartsNothing) {
  for (const Unloadable& row : UnloadableLibraries()) {
    SCOPED_TRACE(row.label);
    const std::string error = "cannot load " + row.library + ": " + row.reason;
    TempFolder folder;
    const std::string diagnosticsPath = (folder.path() / "diagnostics").string();
    // The system gets this descriptor for its diagnostics. Writing to a file lets the test read
    // the exact text once the logon is over.
    int diagnostics = ::open(diagnosticsPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(diagnostics, 0);
    GioLibrary gio(row.library);
    RealDesktopSystem system(gio, diagnostics);
    RecordingUi boxes;
    std::unique_ptr<SimpleMapi> mapi = CreateDesktopMapi(boxes, Borrowed(system));

    LHANDLE session = 0;
    EXPECT_EQ(mapi->MAPILogon(0, "", "", MAPI_LOGON_UI | MAPI_NEW_SESSION, 0, &session),
              MAPI_E_USER_ABORT);
    EXPECT_EQ(session, 0u);
    // Even with MAPI_LOGON_UI the failure opens no box; the reason goes to the diagnostics.
    EXPECT_EQ(boxes.texts, std::vector<std::string>{});
    ::close(diagnostics);
    // Comparing the whole file also shows that the reason is written just once.
    EXPECT_EQ(ReadWholeFile(diagnosticsPath), "mailprep: " + error + "\n");

    MailtoHandler handler{"thunderbird.desktop", {"thunderbird", "%u"}, "thunderbird"};
    std::string throughEntry;
    // Both launch calls must fail with the loader's reason in their output string, so a caller can
    // tell why nothing started.
    EXPECT_FALSE(system.LaunchThroughEntry(handler, "mailto:ann@example.com", &throughEntry));
    EXPECT_EQ(throughEntry, error);
    const std::vector<std::string> argv = {"neomutt", "-H", "draft.eml"};
    std::string inTerminal;
    EXPECT_FALSE(system.LaunchInTerminal(argv, {}, &inTerminal));
    EXPECT_EQ(inTerminal, error);
    // Without GIO the answer is "unknown", which must not be confused with a client known not to
    // be running.
    EXPECT_EQ(system.ClientInstance("sylpheed"), RunningInstance::kUnknown);
  }
}

}  // namespace
}  // namespace mailprep
