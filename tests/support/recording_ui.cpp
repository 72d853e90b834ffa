/*
 * Records window disabling and message boxes in place of showing them. DisableAll journals
 * "disable" and returns an object whose destructor journals "enable", so the journal shows how
 * long the caller held it.
 */
#include "recording_ui.h"

namespace mailprep {
namespace {

class EnabledAgainOnRelease : public DisabledWindows {
 public:
  explicit EnabledAgainOnRelease(std::vector<std::string>* journal) : journal_(journal) {}
  ~EnabledAgainOnRelease() override {
    if (journal_ != nullptr) journal_->push_back("enable");
  }

 private:
  // Not owned: the journal must outlive this object, which writes to it when destroyed.
  std::vector<std::string>* journal_;
};

}  // namespace

std::unique_ptr<DisabledWindows> RecordingUi::DisableAll() {
  ++disables;
  if (journal_ != nullptr) journal_->push_back("disable");
  return std::make_unique<EnabledAgainOnRelease>(journal_);
}

void RecordingUi::ShowMessageBox(ULONG_PTR owner, std::string_view text, std::string_view caption,
                                 BoxIcon icon) {
  owners.push_back(owner);
  captions.emplace_back(caption);
  icons.push_back(icon);
  texts.emplace_back(text);
  if (journal_ != nullptr) {
    journal_->push_back(entry_ == BoxEntry::kWord ? std::string("box")
                                                  : "box: " + std::string(text));
  }
}

// Leaves the disables count and the journal as they are.
void RecordingUi::Clear() {
  owners.clear();
  captions.clear();
  icons.clear();
  texts.clear();
}

}  // namespace mailprep
