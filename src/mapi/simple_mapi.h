#pragma once

// Simple MAPI as a mail client sees it: the records, flags and result codes of the published
// Simple MAPI interface, and the three calls mailprep makes, behind an interface so that a
// provider of ours can answer them on a Linux desktop.

#include <cstdint>

namespace mailprep {

using ULONG = std::uint32_t;
using FLAGS = std::uint32_t;
using ULONG_PTR = std::uintptr_t;
using LHANDLE = std::uintptr_t;

// Result codes.
inline constexpr ULONG SUCCESS_SUCCESS = 0;
inline constexpr ULONG MAPI_E_USER_ABORT = 1;
inline constexpr ULONG MAPI_E_FAILURE = 2;
inline constexpr ULONG MAPI_E_LOGIN_FAILURE = 3;
inline constexpr ULONG MAPI_E_INSUFFICIENT_MEMORY = 5;
inline constexpr ULONG MAPI_E_TOO_MANY_RECIPIENTS = 10;
inline constexpr ULONG MAPI_E_ATTACHMENT_NOT_FOUND = 11;
inline constexpr ULONG MAPI_E_BAD_RECIPTYPE = 15;
inline constexpr ULONG MAPI_E_INVALID_RECIPS = 25;

// Flags.
inline constexpr FLAGS MAPI_LOGON_UI = 0x00000001;
inline constexpr FLAGS MAPI_NEW_SESSION = 0x00000002;
inline constexpr FLAGS MAPI_DIALOG = 0x00000008;

// Recipient classes.
inline constexpr ULONG MAPI_ORIG = 0;
inline constexpr ULONG MAPI_TO = 1;
inline constexpr ULONG MAPI_CC = 2;
inline constexpr ULONG MAPI_BCC = 3;

struct MapiRecipDesc {
  ULONG ulReserved;
  ULONG ulRecipClass;
  char* lpszName;
  char* lpszAddress;
  ULONG ulEIDSize;
  void* lpEntryID;
};

struct MapiFileDesc {
  ULONG ulReserved;
  ULONG flFlags;
  ULONG nPosition;  // all bits set: no place in the body text
  char* lpszPathName;
  char* lpszFileName;
  void* lpFileType;
};

struct MapiMessage {
  ULONG ulReserved;
  char* lpszSubject;
  char* lpszNoteText;
  char* lpszMessageType;
  char* lpszDateReceived;
  char* lpszConversationID;
  FLAGS flFlags;
  MapiRecipDesc* lpOriginator;
  ULONG nRecipCount;
  MapiRecipDesc* lpRecips;
  ULONG nFileCount;
  MapiFileDesc* lpFiles;
};

// The three Simple MAPI calls. Texts are borrowed for the length of a call only.
class SimpleMapi {
 public:
  virtual ~SimpleMapi() = default;
  virtual ULONG MAPILogon(ULONG_PTR ulUIParam, const char* lpszProfileName,
                          const char* lpszPassword, FLAGS flFlags, ULONG ulReserved,
                          LHANDLE* lplhSession) = 0;
  virtual ULONG MAPISendMail(LHANDLE lhSession, ULONG_PTR ulUIParam, MapiMessage* lpMessage,
                             FLAGS flFlags, ULONG ulReserved) = 0;
  virtual ULONG MAPILogoff(LHANDLE lhSession, ULONG_PTR ulUIParam, FLAGS flFlags,
                           ULONG ulReserved) = 0;
};

}  // namespace mailprep
