/*
 * Shows one line per channel of a trace or of the recording options, and reports which line is
 * selected. The constructor settles the list of channels once; the dialog's rows and the plain
 * text lines are then both built from it in the same order. A row number is therefore an index
 * into that list, which the selection query relies on. The document and options are held as bare
 * pointers and read again after construction, so they must outlive the dialog.
 */
#include "displayoptions/dialogs/CChannelSettingsDlg.h"

#include <QLabel>
#include <QListWidget>

#include "device/CUsbRecOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/TraceFileHeader.h"
#include "platform/core/Text.h"
#include "platform/ui/QtSupport.h"

namespace {

using platform::ControlKind;

// The recording channels a unit of this family has.
constexpr int kMaxChannels = 2;

platform::DialogTemplate ChannelSettingsTemplate() {
  platform::DialogTemplate t;
  t.id = CChannelSettingsDlg::kTemplateId;
  t.caption = "Channel Settings";
  t.size = {236, 116};
  // Rectangles are left, top, right, bottom: the list ends at 229 in a width of 236, which leaves
  // the same margin of 7 as on its left.
  t.controls = {
      {CChannelSettingsDlg::kSourceId, ControlKind::Static, "", {7, 7, 229, 17}},
      {CChannelSettingsDlg::kListId, ControlKind::ListBox, "", {7, 19, 229, 69}},
      {CChannelSettingsDlg::kNoteId, ControlKind::Static,
       "The speed of each channel is set on the Recording Options' Misc page.", {7, 73, 229, 91}},
      {platform::IDOK, ControlKind::DefButton, "OK", {125, 95, 175, 109}},
      {platform::IDCANCEL, ControlKind::Button, "Cancel", {179, 95, 229, 109}},
  };
  return t;
}

// Strips spaces only, not tabs. Text of nothing but spaces gives an empty string; "  A " has its
// first and last other character at index 2, so one character is kept.
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

CChannelSettingsDlg::CChannelSettingsDlg(CAnalyzerDoc* document, const CChannelSettings* /*settings*/,
                                         const CCoreRecOptions* options, int channel, QWidget* parent)
    : platform::CResizableDialog(ChannelSettingsTemplate(), parent), document_(document), options_(options), channel_(channel) {
  // A trace shows the channels it recorded; the recording options the
  // channels their product records.
  const TraceFileHeader* header = document_ != nullptr ? document_->GetHeader() : nullptr;
  if (header != nullptr) {
    // Bit c stands for channel c: a mask of 2 lists only channel 1, and bits from 2 upwards are
    // ignored.
    const std::uint32_t present = header->GetU32(TraceHeaderField::kChannelsPresent);
    for (int c = 0; c < kMaxChannels; ++c)
      if ((present & (1u << c)) != 0) channels_.push_back(c);
    // A mask with neither bit set still gives one line, for channel 0.
    if (channels_.empty()) channels_.push_back(0);
  } else {
    // Also reached for a document without a header. With options, a channel whose label is blank
    // is left out; without them, both channels are listed.
    for (int c = 0; c < kMaxChannels; ++c)
      if (options_ == nullptr || !Trimmed(options_->GetChannelLabel(c)).empty()) channels_.push_back(c);
  }
}

std::string CChannelSettingsDlg::LineOf(int channel) const {
  std::string line = platform::StrFormat("Channel %d", channel);
  const std::string label = options_ != nullptr ? Trimmed(options_->GetChannelLabel(channel)) : std::string();
  // A label that only repeats the number is not added: label "1" on channel 1 stays "Channel 1",
  // while "Host" gives "Channel 1 (Host)".
  if (!label.empty() && label != std::to_string(channel)) line += " (" + label + ")";
  // The cast gives null both for null options and for options of another type, so the two share
  // one text.
  const auto* usb = dynamic_cast<const CUsbRecOptions*>(options_);
  if (usb == nullptr) return line + ": speed not recorded";
  // Tested before the set speed, which is not shown while automatic detection is on.
  if (usb->GetAutoSpeed(channel)) return line + ": automatic speed detection";
  switch (usb->GetSpeed(channel)) {
    case 0: return line + ": High speed";
    case 1: return line + ": Full speed";
    case 2: return line + ": Low speed";
    default: return line + ": unknown speed";
  }
}

std::vector<std::string> CChannelSettingsDlg::Lines() const {
  std::vector<std::string> lines;
  for (int channel : channels_) lines.push_back(LineOf(channel));
  return lines;
}

void CChannelSettingsDlg::AddAnchors() {
  // The stored placement applies from the first opening in a run.
  Layout().restoreOnlyIfUsedBefore = false;
  Layout().AddAnchor(kSourceId, platform::AnchorTopLeft, platform::AnchorTopRight);
  // Only the list is tied to opposite corners, so it alone takes up added height.
  Layout().AddAnchor(kListId, platform::AnchorTopLeft, platform::AnchorBottomRight);
  Layout().AddAnchor(kNoteId, platform::AnchorBottomLeft, platform::AnchorBottomRight);
  Layout().AddAnchor(platform::IDOK, platform::AnchorBottomRight);
  Layout().AddAnchor(platform::IDCANCEL, platform::AnchorBottomRight);
}

bool CChannelSettingsDlg::OnInitDialog() {
  platform::CResizableDialog::OnInitDialog();
  Layout().SetMinTrackSize();
  if (document_ != nullptr) {
    SetDlgItemText(kSourceId, "Channels recorded in " + document_->GetTitle() + ":");
  } else {
    SetDlgItemText(kSourceId, "Channels of the current Recording Options:");
  }
  if (auto* note = Item<QLabel>(kNoteId)) note->setWordWrap(true);
  auto* list = Item<QListWidget>(kListId);
  if (list == nullptr) return true;
  for (int channel : channels_) {
    list->addItem(platform::ToQString(LineOf(channel)));
    // The new row is the last one, hence count - 1. A start channel that is not listed, such as
    // -1, selects nothing here.
    if (channel == channel_) list->setCurrentRow(list->count() - 1);
  }
  Layout().PersistPlacement("IDD_CHANNEL_SETTINGS_DIALOG", false);
  return true;
}

// Maps the row back to a channel number: if only channel 1 is listed, row 0 returns 1. A missing
// list or no current row returns -1.
int CChannelSettingsDlg::SelectedChannel() const {
  auto* list = Item<QListWidget>(kListId);
  const int row = list != nullptr ? list->currentRow() : -1;
  return row >= 0 && row < static_cast<int>(channels_.size()) ? channels_[static_cast<std::size_t>(row)] : -1;
}
