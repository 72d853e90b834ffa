// Counts what a step allocates, which needs the global operator new of its own binary: the
// count would otherwise reach every other test's allocations.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <variant>

#include "desktop/clients/clients.h"
#include "desktop/compose_routes.h"
#include "owned_message.h"

// Bytes allocated by this thread while counting is on. The replacements are never inlined:
// GCC would then pair a new it sees with the free it sees, and warn.
namespace allocation_count {
thread_local bool counting = false;
thread_local std::size_t bytes = 0;
}  // namespace allocation_count

[[gnu::noinline]] void* operator new(std::size_t size) {
  if (allocation_count::counting) allocation_count::bytes += size;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (allocation_count::counting) allocation_count::bytes += size;
  return std::malloc(size == 0 ? 1 : size);
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace mailprep {
namespace {

ComposeRequest RequestFor(const MailInput& mail) {
  OwnedMessage message(mail);
  auto request = MakeComposeRequest(message.message(), "/home/ann");
  if (auto* refusal = std::get_if<Refusal>(&request)) {
    ADD_FAILURE() << "refused: " << refusal->text;
    return {};
  }
  return std::get<ComposeRequest>(request);
}

HandlerCommand Handler(const MailClient* client, std::string program) {
  return HandlerCommand{client, std::move(program), {}};
}

TEST(RefusalBeforeEncoding, ValueTooLongCostsNoCopyOfIt) {
  // A body far beyond what one argument takes: its refusal must not cost a copy of it.
  constexpr std::size_t kBodyBytes = 4 * 1024 * 1024;
  struct Row {
    const char* label;
    const MailClient* route;
    const char* program;
    std::size_t argumentBytes;
  };
  auto tooLong = [](std::size_t bytes) {
    return "The message is too long to be handed to the mail client: it would take " +
           std::to_string(bytes) +
           " bytes in one command-line argument, and Linux takes at most 131071; nothing was "
           "handed to the mail client.";
  };
  const Row rows[] = {
      {"thunderbird", &kThunderbird, "thunderbird", 3 * kBodyBytes + 36},
      // Without a private file for the body, its request line is what a running one cuts.
      {"claws-mail", &kClawsMail, "claws-mail", 0},
      {"evolution", &kEvolution, "evolution", 3 * kBodyBytes + 28},
      {"kmail", &kKMail, "kmail", kBodyBytes + 7},
      {"mailto", &kOtherMailClient, "other", 3 * kBodyBytes + 28},
  };
  ComposeRequest request = RequestFor({{{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}},
                                       std::nullopt,
                                       std::string(kBodyBytes, ' '),
                                       {}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    allocation_count::bytes = 0;
    allocation_count::counting = true;
    auto plan = PlanCompose(request, Handler(row.route, row.program));
    allocation_count::counting = false;
    ASSERT_TRUE(std::holds_alternative<Refusal>(plan));
    EXPECT_EQ(std::get<Refusal>(plan).text,
              row.argumentBytes != 0
                  ? tooLong(row.argumentBytes)
                  : "Claws Mail takes at most 8190 bytes of recipients and subject from another "
                    "program, and this message needs " +
                        std::to_string(3 * kBodyBytes + 37) +
                        "; nothing was handed to the mail client.");
    EXPECT_LT(allocation_count::bytes, kBodyBytes / 8);
  }
}

}  // namespace
}  // namespace mailprep
