#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mapi/message_boxes.h"

namespace mailprep {

// How a box goes into the journal: "box", or "box: TEXT" where the order of texts matters.
enum class BoxEntry { kWord, kWithText };

// A user interface that shows nothing and keeps everything: each box's owner, caption, icon and
// text, and in the journal, when there is one, "disable" and "enable" around a modal call.
class RecordingUi : public ApplicationWindows, public MessageBoxes {
 public:
  RecordingUi() = default;
  explicit RecordingUi(std::vector<std::string>& journal, BoxEntry entry = BoxEntry::kWord)
      : journal_(&journal), entry_(entry) {}

  std::unique_ptr<DisabledWindows> DisableAll() override;
  void ShowMessageBox(ULONG_PTR owner, std::string_view text, std::string_view caption,
                      BoxIcon icon) override;
  void Clear();

  int disables = 0;
  std::vector<ULONG_PTR> owners;
  std::vector<std::string> captions;
  std::vector<BoxIcon> icons;
  std::vector<std::string> texts;

 private:
  std::vector<std::string>* journal_ = nullptr;
  BoxEntry entry_ = BoxEntry::kWord;
};

}  // namespace mailprep
