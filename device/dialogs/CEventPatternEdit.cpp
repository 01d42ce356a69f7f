/*
 * Converts between an event's mask and match bytes and the hex text of a pattern field, where a
 * digit is a fixed nibble, "X" is don't care and "?" marks a partly defined one. Loading formats
 * the event's bytes into the field and keeps a copy of them; saving parses the text back, or
 * stores the kept copy when a "?" hides the exact bits. Edits in the field and in the bit-by-bit
 * dialog go through the same parse and format steps. Event bytes run from right to left: index 0
 * is the rightmost byte shown.
 */
#include "device/dialogs/CEventPatternEdit.h"

#include <algorithm>

#include <QLabel>

#include "controls/CBitByBitDlg.h"
#include "controls/CHexEdit.h"
#include "device/CCoreRecOptions.h"
#include "device/CRecEvent.h"
#include "device/dialogs/CRecEventGroupDlg.h"
#include "device/dialogs/CRecEventGroupDlg_p.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "platform/ui/QtSupport.h"

namespace {

// Shared by all pattern fields, so while one of them is being rewritten, change notices from the
// others are ignored too.
bool g_busy = false;

const char kPartialQuestion[] =
    "This change will cause you to lose your definitions\nof partially-defined bytes (?) to the left of your "
    "change.\nDo you wish to make this change?";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

CEventPatternEdit::CEventPatternEdit(CRecEventGroupDlg* group, int eventId, int bytes, bool variable,
                                     bool requestLabels)
    : group_(group),
      eventId_(eventId),
      variable_(variable),
      bytes_(bytes),
      requestLabels_(requestLabels),
      keptMask_(static_cast<std::size_t>(bytes), 0),
      keptMatch_(static_cast<std::size_t>(bytes), 0) {}

void CEventPatternEdit::Attach(CHexEdit* edit, QLabel* countLabel) {
  edit_ = edit;
  count_ = countLabel;
  edit_->mode = 4;
  // Two hex digits for each byte.
  edit_->setMaxLength(2 * bytes_);
  edit_->upperCase = true;
  recevent::FitPatternEdit(*edit_);
}

void CEventPatternEdit::ClearReentrancyFlag() { g_busy = false; }

CRecEvent* CEventPatternEdit::Event() const { return group_->Options().FindEvent(eventId_); }

std::string CEventPatternEdit::Text() const { return edit_ ? edit_->text().toStdString() : std::string(); }

void CEventPatternEdit::SetText(const std::string& text) {
  if (edit_ != nullptr) edit_->setText(platform::ToQString(text));
}

// Both vectors come out exactly bytes_ long. Bytes the event does not have read as 0, which in the
// mask means don't care.
void CEventPatternEdit::ReadBytes(const CRecEvent& e, std::vector<std::uint8_t>& mask,
                                  std::vector<std::uint8_t>& match) const {
  mask.assign(static_cast<std::size_t>(bytes_), 0);
  match.assign(static_cast<std::size_t>(bytes_), 0);
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (i < e.First().size()) mask[i] = e.First()[i];
    if (i < e.Second().size()) match[i] = e.Second()[i];
  }
}

void CEventPatternEdit::StoreBytes(CRecEvent& e, const std::vector<std::uint8_t>& mask,
                                   const std::vector<std::uint8_t>& match) const {
  // Writes within the event's present array sizes and does not grow them; surplus bytes are
  // dropped.
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (i < e.First().size()) e.First()[i] = mask[i];
    if (i < e.Second().size()) e.Second()[i] = match[i];
  }
}

std::string CEventPatternEdit::Format(const std::vector<std::uint8_t>& mask, const std::vector<std::uint8_t>& match,
                                      int bytes, bool variable) {
  return FormatEventPattern(mask, match, bytes, variable);
}

// Changes the passed arrays in place: "?" leaves its nibble as it was, so callers pass the old
// bytes to preserve partial definitions and zeros to start afresh. Characters that are neither hex
// digits nor "?" count as "X".
void CEventPatternEdit::Parse(const std::string& input, int bytes, bool variable, std::vector<std::uint8_t>& mask,
                              std::vector<std::uint8_t>& match) {
  mask.resize(static_cast<std::size_t>(bytes), 0);
  match.resize(static_cast<std::size_t>(bytes), 0);
  std::string text = input;
  int first = 0;  // the display byte of the text's first character
  // Variable patterns are aligned to the right. With 2 bytes, "A" becomes "XA" and first is 1, so
  // index 0 gets mask 0x0F and match 0x0A while index 1 is not touched. Text that is too long
  // loses its leftmost digits.
  if (variable) {
    if (text.size() % 2 != 0) text.insert(text.begin(), 'X');
    if (text.size() > static_cast<std::size_t>(2 * bytes)) text.erase(0, text.size() - static_cast<std::size_t>(2 * bytes));
    first = bytes - static_cast<int>(text.size() / 2);
  } else {
    // Fixed patterns are aligned to the left and filled up with "X": with 2 bytes, "1" becomes
    // "1XXX", giving index 1 mask 0xF0 and match 0x10.
    text.resize(static_cast<std::size_t>(2 * bytes), 'X');
  }
  for (std::size_t c = 0; c < text.size(); ++c) {
    const int display = first + static_cast<int>(c / 2);
    // Display order starts with the highest index, and the first character of a pair is the high
    // nibble.
    const auto i = static_cast<std::size_t>(bytes - 1 - display);
    const int shift = c % 2 == 0 ? 4 : 0;
    const auto nibble = static_cast<std::uint8_t>(0xF << shift);
    const char ch = text[c];
    if (ch == '?') continue;
    const int digit = HexValue(ch);
    if (digit < 0) {  // "X": don't care
      mask[i] &= static_cast<std::uint8_t>(~nibble);
      // The match bits are cleared along with the mask, so a don't-care nibble carries no leftover
      // value.
      match[i] &= static_cast<std::uint8_t>(~nibble);
    } else {
      mask[i] |= nibble;
      match[i] = static_cast<std::uint8_t>((match[i] & ~nibble) | (digit << shift));
    }
  }
}

// Two digits make a byte and an odd one a half: length 3 of 8 bytes reads "Number of Bytes: 1 1/2
// of 8", length 1 reads "1/2" and length 0 reads "0".
std::string CEventPatternEdit::CountText(std::size_t length, int bytes) {
  std::string text = "Number of Bytes:";
  if (length > 1) text += platform::StrFormat(" %d", static_cast<int>(length / 2));
  else if (length == 0) text += " 0";
  if (length % 2 != 0) text += " 1/2";
  return text + platform::StrFormat(" of %d", bytes);
}

void CEventPatternEdit::LoadPattern() {
  CRecEvent* e = Event();
  // An event owned by another group is shown as empty and unchecked here, and the kept bytes stay
  // as they were.
  if (e == nullptr || e->GetOwner() != group_->GroupCode()) {
    SetText({});
    group_->SetGroupCheck(false);
    return;
  }
  ReadBytes(*e, keptMask_, keptMatch_);
  SetText(Format(keptMask_, keptMatch_, bytes_, variable_));
  group_->SetGroupCheck(true);
}

void CEventPatternEdit::SavePattern(int action, bool force) {
  CRecEvent* e = Event();
  if (e == nullptr) return;
  // An enabled event that belongs to another group is left alone.
  if (e->IsEnabled() && e->GetOwner() != 0 && e->GetOwner() != group_->GroupCode()) return;
  e->ClearFirst();
  e->ClearSecond();
  const std::string text = Text();
  // Empty text releases the event unless force is set; then it is claimed with an all-zero mask,
  // in which every bit is don't care.
  if (text.empty() && !force) {
    e->Reset();
    return;
  }
  if (text.find('?') == std::string::npos) {
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(bytes_), 0), match(static_cast<std::size_t>(bytes_), 0);
    Parse(text, bytes_, variable_, mask, match);
    StoreBytes(*e, mask, match);
  } else {
    // A "?" does not say which bits are fixed, so the bytes kept from the last load or edit are
    // stored in place of the text.
    StoreBytes(*e, keptMask_, keptMatch_);
  }
  // Must come before SetEnabled: an event already in use keeps its action, and only a newly
  // claimed one takes the given action.
  if (!e->IsEnabled()) e->SetAction(action);
  e->SetOwner(group_->GroupCode());
  e->SetEnabled(true);
}

void CEventPatternEdit::OnPatternTextChanged() {
  if (g_busy) return;
  g_busy = true;
  const std::string text = Text();
  CRecEvent* e = Event();
  if (e != nullptr && text.find('?') != std::string::npos) {
    std::vector<std::uint8_t> mask, match;
    // The event's stored bytes are the base, so each "?" picks up the bits now held at its
    // position.
    ReadBytes(*e, mask, match);
    std::vector<std::uint8_t> parsedMask = mask, parsedMatch = match;
    Parse(text, bytes_, variable_, parsedMask, parsedMatch);
    const std::string formatted = Format(parsedMask, parsedMatch, bytes_, variable_);
    // A difference means that the edit moved a "?" onto a nibble whose stored bits are not
    // partial. Yes accepts the loss and stores the result; No brings back the text of the stored
    // bytes.
    if (formatted != text) {
      if (platform::MessageBox(kPartialQuestion, platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES) {
        StoreBytes(*e, parsedMask, parsedMatch);
        keptMask_ = parsedMask;
        keptMatch_ = parsedMatch;
        SetText(formatted);
      } else {
        SetText(Format(mask, match, bytes_, variable_));
      }
    }
  }
  if (count_ != nullptr) count_->setText(platform::ToQString(CountText(Text().size(), bytes_)));
  g_busy = false;
}

void CEventPatternEdit::SetByteLabels(CBitByBitDlg& dlg) const {
  if (requestLabels_) {
    // The two-byte fields carry their label on the first byte and leave the second blank. The
    // loop's limit of 8 matches the table.
    static const char* const kLabels[] = {"bmRequestType:", "bRequest:", "wValue:", "", "wIndex:", "", "wLength:", ""};
    for (int i = 0; i < bytes_ && i < 8; ++i) dlg.SetByteLabel(i, kLabels[i]);
    return;
  }
  for (int i = 0; i < bytes_; ++i) {
    std::string label = platform::StrFormat("Byte %d", i);
    if (i == 0) label = "MSB - " + label;
    else if (i == bytes_ - 1) label = "LSB - " + label;
    dlg.SetByteLabel(i, label);
  }
}

void CEventPatternEdit::EditBytes() {
  CRecEvent* e = Event();
  if (e == nullptr) return;
  CBitByBitDlg dlg(bytes_, group_);
  SetByteLabels(dlg);
  const std::string text = Text();
  // Brings the event up to date with the field before the dialog reads it. Text with a "?" is
  // skipped, because the event already holds the exact bits that the text cannot express.
  if (text.empty()) {
    e->Reset();
  } else if (text.find('?') == std::string::npos) {
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(bytes_), 0), match(static_cast<std::size_t>(bytes_), 0);
    Parse(text, bytes_, variable_, mask, match);
    StoreBytes(*e, mask, match);
  }
  std::vector<std::uint8_t> mask, match;
  ReadBytes(*e, mask, match);
  // The dialog takes the most significant byte first, the reverse of the event's order, so the
  // arrays are turned round here and back again after OK.
  std::vector<std::uint8_t> displayMask(mask.rbegin(), mask.rend()), displayMatch(match.rbegin(), match.rend());
  dlg.SetMask(displayMask.data(), bytes_);
  dlg.SetMatch(displayMatch.data(), bytes_);
  if (dlg.DoModal() == platform::IDOK) {
    dlg.GetMask(displayMask.data(), bytes_);
    dlg.GetMatch(displayMatch.data(), bytes_);
    mask.assign(displayMask.rbegin(), displayMask.rend());
    match.assign(displayMatch.rbegin(), displayMatch.rend());
    StoreBytes(*e, mask, match);
    // Read back from the event so that the kept copy and the text show what was really stored.
    ReadBytes(*e, keptMask_, keptMatch_);
    // The flag keeps the change handler from checking text that was just formatted from the stored
    // bytes. The call at the end then runs with the flag clear and updates the byte count.
    g_busy = true;
    SetText(Format(keptMask_, keptMatch_, bytes_, variable_));
    g_busy = false;
  }
  OnPatternTextChanged();
}
