// Mail records given as plain values, and a MapiMessage built from them that owns what it
// points to: the input the compose routes take, for the tests and the fuzzer alike.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mapi/simple_mapi.h"

namespace mailprep {

// Turns plain values into the C structs of Simple MAPI. OwnedMessage copies each text, gathers the
// recipient and file records, then links its message to them, so the pointers hold only while that
// object lives.
struct RecipientInput {
  ULONG recipClass;
  std::optional<std::string> name;
  std::optional<std::string> address;
};

struct MailInput {
  std::vector<RecipientInput> recipients;
  std::optional<std::string> subject;
  std::optional<std::string> body;
  std::vector<std::string> attachments;
};

class OwnedMessage {
 public:
  explicit OwnedMessage(const MailInput& mail) {
    for (const RecipientInput& input : mail.recipients) {
      MapiRecipDesc recipient{};
      recipient.ulRecipClass = input.recipClass;
      recipient.lpszName = Copy(input.name);
      recipient.lpszAddress = Copy(input.address);
      recipients_.push_back(recipient);
    }
    for (const std::string& path : mail.attachments) {
      MapiFileDesc file{};
      file.nPosition = 0xFFFFFFFF;
      file.lpszPathName = Copy(path);
      files_.push_back(file);
    }
    message_.lpszSubject = Copy(mail.subject);
    message_.lpszNoteText = Copy(mail.body);
    message_.nRecipCount = static_cast<ULONG>(recipients_.size());
    // Taken only once the vector is full, since growing it could move the records. An empty list
    // gives a null pointer with a count of zero.
    message_.lpRecips = recipients_.empty() ? nullptr : recipients_.data();
    message_.nFileCount = static_cast<ULONG>(files_.size());
    message_.lpFiles = files_.empty() ? nullptr : files_.data();
  }

  // A copy's pointers would still lead into the first object.
  OwnedMessage(const OwnedMessage&) = delete;
  OwnedMessage& operator=(const OwnedMessage&) = delete;

  const MapiMessage& message() const { return message_; }

 private:
  char* Copy(const std::optional<std::string>& text) {
    // An absent text becomes a null pointer, an empty one a pointer to "".
    if (!text) return nullptr;
    // Each string has its own allocation because a short one keeps its characters inside itself
    // and would move when the vector grows.
    texts_.push_back(std::make_unique<std::string>(*text));
    return texts_.back()->data();
  }

  std::vector<std::unique_ptr<std::string>> texts_;
  std::vector<MapiRecipDesc> recipients_;
  std::vector<MapiFileDesc> files_;
  MapiMessage message_{};
};

}  // namespace mailprep
