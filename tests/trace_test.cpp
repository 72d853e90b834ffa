#include "mapi/trace.h"

#include <gtest/gtest.h>

#include "mapi/simple_mapi_layer.h"

namespace mailprep {
namespace {

TEST(Trace, QuotingKeepsEveryByteVisible) {
  struct Row {
    const char* label;
    const char* text;
    std::string quoted;
  };
  const Row rows[] = {
      {"null", nullptr, "null"},
      {"empty", "", "\"\""},
      {"plain", "Report", "\"Report\""},
      {"escapes", "a\\b\"c\r\n\td", "\"a\\\\b\\\"c\\r\\n\\td\""},
      {"other controls", "\x01\x1b\x1f\x7f", "\"\\x01\\x1B\\x1F\\x7F\""},
      {"high bytes unchanged", "Zpr\xc3\xa1va \xe9", "\"Zpr\xc3\xa1va \xe9\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(QuoteTraceText(row.text), row.quoted);
  }
}

TEST(Trace, OneLinePerCallAndField) {
  char subject[] = "Report";
  char note[] = "Hello\r\nBye";
  char annName[] = "Ann", annAddress[] = "SMTP:ann@example.com";
  char bobName[] = "bob@example.com", bobAddress[] = "SMTP:bob@example.com";
  char path[] = "/out/r.pdf", fileName[] = "r.pdf";
  MapiRecipDesc recipients[] = {{0, MAPI_TO, annName, annAddress, 0, nullptr},
                                {0, MAPI_CC, bobName, bobAddress, 0, nullptr},
                                {0, MAPI_BCC, nullptr, bobAddress, 0, nullptr}};
  MapiFileDesc files[] = {{0, 0, 0xFFFFFFFF, path, fileName, nullptr}};
  MapiMessage message{};
  message.lpszSubject = subject;
  message.lpszNoteText = note;
  message.nRecipCount = 3;
  message.lpRecips = recipients;
  message.nFileCount = 1;
  message.lpFiles = files;

  std::string trace = TraceLogon(12, "", "", 3) + TraceSendMail(1, 12, &message, 8) +
                      TraceLogoff(1, 12, 0);
  EXPECT_EQ(trace,
            "logon ui=12 profile=\"\" password=\"\" flags=3\n"
            "send session=1 ui=12 flags=8\n"
            "subject \"Report\"\n"
            "note \"Hello\\r\\nBye\"\n"
            "recip to \"Ann\" \"SMTP:ann@example.com\"\n"
            "recip cc \"bob@example.com\" \"SMTP:bob@example.com\"\n"
            "recip bcc null \"SMTP:bob@example.com\"\n"
            "file \"/out/r.pdf\" \"r.pdf\" position=-1\n"
            "logoff session=1 ui=12 flags=0\n");
}

TEST(Trace, NullAndEmptyFieldsDiffer) {
  char empty[] = "";
  MapiMessage message{};
  EXPECT_EQ(TraceSendMail(1, 0, &message, 8), "send session=1 ui=0 flags=8\n");
  message.lpszSubject = empty;
  message.lpszNoteText = empty;
  EXPECT_EQ(TraceSendMail(1, 0, &message, 8),
            "send session=1 ui=0 flags=8\nsubject \"\"\nnote \"\"\n");
}

TEST(MailProviderSetting, ChosenFromTheVariable) {
  struct Row {
    const char* setting;
    MailProvider provider;
    const char* traceFile;
  };
  const Row rows[] = {
      {nullptr, MailProvider::kDesktop, ""},       {"", MailProvider::kDesktop, ""},
      {"desktop", MailProvider::kDesktop, ""},     {"none", MailProvider::kAbsent, ""},
      {"print", MailProvider::kPrint, ""},         {"print:/tmp/t", MailProvider::kPrintToFile, "/tmp/t"},
      {"print:", MailProvider::kRefused, ""},      {"Print", MailProvider::kRefused, ""},
      {"thunderbird", MailProvider::kRefused, ""}, {" none", MailProvider::kRefused, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setting == nullptr ? "(unset)" : row.setting);
    MailProviderChoice choice = ChooseMailProvider(row.setting);
    EXPECT_EQ(choice.provider, row.provider);
    EXPECT_EQ(choice.traceFile, row.traceFile);
  }
}

}  // namespace
}  // namespace mailprep
