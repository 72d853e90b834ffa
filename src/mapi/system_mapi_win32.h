#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mailprep {

// The default mail client (HKCU before HKLM, Software\Clients\Mail) when its MAPI library is
// registered only in the other bitness's view of the registry, which this program's MAPI32.DLL
// does not read. Nothing on 32-bit Windows, which has one view.
std::optional<std::string> MailClientOfOtherBitnessOnly();

// The line naming that client and the build that reaches it.
std::string OtherBitnessNote(std::string_view client);

}  // namespace mailprep
