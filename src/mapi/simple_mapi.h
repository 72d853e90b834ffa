#pragma once

// Simple MAPI as a mail client sees it: the records, flags and result codes of the published
// Simple MAPI interface, and the three calls mailprep makes, behind an interface so that a
// provider of ours can answer them on a Linux desktop.

#include <cstddef>
#include <cstdint>

namespace mailprep {

using ULONG = std::uint32_t;
using FLAGS = std::uint32_t;
using ULONG_PTR = std::uintptr_t;
using LHANDLE = std::uintptr_t;

// Result codes: how every provider fails, as the published interface does. What a provider
// tells the user goes in its own boxes; a provider's lines for a script go to standard error.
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

// The records go to the system's MAPI32.DLL as they are, so they must have the published layout
// of the program's bitness: 32-bit Windows packs every field in 4 bytes, 64-bit Windows aligns
// pointers to 8.
inline constexpr bool kSixtyFourBit = sizeof(void*) == 8;
static_assert(sizeof(void*) == 4 || kSixtyFourBit);

static_assert(sizeof(MapiRecipDesc) == (kSixtyFourBit ? 40 : 24));
static_assert(offsetof(MapiRecipDesc, ulRecipClass) == 4);
static_assert(offsetof(MapiRecipDesc, lpszName) == 8);
static_assert(offsetof(MapiRecipDesc, lpszAddress) == (kSixtyFourBit ? 16 : 12));
static_assert(offsetof(MapiRecipDesc, ulEIDSize) == (kSixtyFourBit ? 24 : 16));
static_assert(offsetof(MapiRecipDesc, lpEntryID) == (kSixtyFourBit ? 32 : 20));

static_assert(sizeof(MapiFileDesc) == (kSixtyFourBit ? 40 : 24));
static_assert(offsetof(MapiFileDesc, flFlags) == 4);
static_assert(offsetof(MapiFileDesc, nPosition) == 8);
static_assert(offsetof(MapiFileDesc, lpszPathName) == (kSixtyFourBit ? 16 : 12));
static_assert(offsetof(MapiFileDesc, lpszFileName) == (kSixtyFourBit ? 24 : 16));
static_assert(offsetof(MapiFileDesc, lpFileType) == (kSixtyFourBit ? 32 : 20));

static_assert(sizeof(MapiMessage) == (kSixtyFourBit ? 96 : 48));
static_assert(offsetof(MapiMessage, lpszSubject) == (kSixtyFourBit ? 8 : 4));
static_assert(offsetof(MapiMessage, lpszNoteText) == (kSixtyFourBit ? 16 : 8));
static_assert(offsetof(MapiMessage, lpszMessageType) == (kSixtyFourBit ? 24 : 12));
static_assert(offsetof(MapiMessage, lpszDateReceived) == (kSixtyFourBit ? 32 : 16));
static_assert(offsetof(MapiMessage, lpszConversationID) == (kSixtyFourBit ? 40 : 20));
static_assert(offsetof(MapiMessage, flFlags) == (kSixtyFourBit ? 48 : 24));
static_assert(offsetof(MapiMessage, lpOriginator) == (kSixtyFourBit ? 56 : 28));
static_assert(offsetof(MapiMessage, nRecipCount) == (kSixtyFourBit ? 64 : 32));
static_assert(offsetof(MapiMessage, lpRecips) == (kSixtyFourBit ? 72 : 36));
static_assert(offsetof(MapiMessage, nFileCount) == (kSixtyFourBit ? 80 : 40));
static_assert(offsetof(MapiMessage, lpFiles) == (kSixtyFourBit ? 88 : 44));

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
