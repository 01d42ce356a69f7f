/*
 * Turns sixteen lines of bit, mask and match input into the comparisons of a data pattern and
 * back. The mask and match buffers of the grid are the one place the input is kept: initialising
 * loads a stored pattern into them, the selection methods read or zero them, and applying collects
 * the lines with a non-zero mask. Bytes are bit-reversed on the way in and again on the way out,
 * so an unedited line is stored with the value it had. Each grid edit is reported to the owner
 * dialog.
 */
#include "search/dialogs/CUsbDataPatternSearchDlg.h"

#include "search/CSearchOptions.h"
#include "search/CUsbSearchMethods.h"
#include "search/CUsbSearchableThings.h"
#include "search/dialogs/CUsbSearchPages.h"
#include "trace/UsbCrc.h"

namespace {
constexpr int kLines = 16;
}  // namespace

CUsbDataPatternSearchDlg::CUsbDataPatternSearchDlg(int level, QWidget* parent)
    : CSearchCriteriaDlg({11012, "", {}, {{kGridArea, platform::ControlKind::Placeholder, "", {}}}}, parent),
      level_(level),
      grid_(new CDataPatternCtrl(4, 32, this)) {}

CUsbDataPatternSearchDlg::~CUsbDataPatternSearchDlg() = default;

bool CUsbDataPatternSearchDlg::OnInitDialog() {
  CSearchCriteriaDlg::OnInitDialog();
  DataPatternStyle style;
  style.digitFontHeight = 16;
  style.bitsDigitMode = style.maskDigitMode = style.matchDigitMode = 0;
  style.bitsHeader = "Bitmask";
  style.maskHeader = "Mask\n(hex)";
  style.matchHeader = "Match\n(hex)";
  grid_->Init(kLines, 8, &style);
  std::vector<std::string> labels;
  // The label of a line is its offset in the pattern, 0 to 15, the same number ApplyToOptions
  // stores as the position.
  for (int i = 0; i < kLines; ++i) labels.push_back(std::to_string(i));
  grid_->SetLineLabels(labels);
  // The grid fills the page's grid area and fits its lines to it.
  grid_->Create(QRect(), this);
  AttachToArea(kGridArea, grid_);
  grid_->show();
  // The stored pattern: each comparison's bytes, in the grid's bit order.
  const std::int32_t id = level_ == 0 ? UsbCriterion::kPacketDataPattern : UsbCriterion::kTraDataPattern;
  CSearchableThing* thing = FindLevelThing(GetSearchOptions(), level_, id);
  if (auto* pattern = thing != nullptr ? dynamic_cast<CMMArrayBYTE*>(thing->Method) : nullptr) {
    // The three arrays run in parallel; the loop stops at the end of the shortest.
    for (std::size_t i = 0; i < pattern->Positions.size() && i < pattern->Masks.size() && i < pattern->Values.size(); ++i) {
      const std::int32_t offset = pattern->Positions[i];
      // The offset becomes a buffer index below, so one without a line in the grid is skipped.
      if (offset < 0 || offset >= kLines) continue;
      grid_->GetMaskBuffer()[static_cast<std::size_t>(offset)] = ReverseByteBits(pattern->Masks[i]);
      grid_->GetMatchBuffer()[static_cast<std::size_t>(offset)] = ReverseByteBits(pattern->Values[i]);
    }
    grid_->RefreshFromBuffers();
  }
  grid_->SetChangeHandler([this](std::uint32_t) {
    CSearchCriteriaDlg* owner = GetOwnerDlg();
    if (owner != this) owner->OnPageChanged(GetOwnerCookie(), HasSelection());
  });
  // HasSelection answers false as long as IsCreated does, so the flag is set before the report
  // below, which then counts a preloaded pattern.
  SetCreated();
  CSearchCriteriaDlg* owner = GetOwnerDlg();
  if (owner != this) owner->OnPageChanged(GetOwnerCookie(), HasSelection());
  return true;
}

// Only masks count: a match value on a line whose mask is 0 compares nothing and is no selection.
bool CUsbDataPatternSearchDlg::HasSelection() {
  if (!IsCreated()) return false;
  for (std::uint32_t mask : grid_->GetMaskBuffer()) {
    if ((mask & 0xFF) != 0) return true;
  }
  return false;
}

void CUsbDataPatternSearchDlg::ClearSelection() {
  std::fill(grid_->GetMaskBuffer().begin(), grid_->GetMaskBuffer().end(), 0);
  std::fill(grid_->GetMatchBuffer().begin(), grid_->GetMatchBuffer().end(), 0);
  grid_->RefreshFromBuffers();
}

// Adds nothing when there are no options or no line has a mask; otherwise it adds one searchable
// thing holding all comparisons.
void CUsbDataPatternSearchDlg::ApplyToOptions() {
  CSearchOptions* options = GetSearchOptions();
  if (options == nullptr) return;
  std::vector<std::uint8_t> masks, values;
  std::vector<std::int32_t> positions;
  for (int i = 0; i < kLines && i < static_cast<int>(grid_->GetMaskBuffer().size()); ++i) {
    const std::uint32_t mask = grid_->GetMaskBuffer()[static_cast<std::size_t>(i)] & 0xFF;
    if (mask == 0) continue;
    masks.push_back(ReverseByteBits(static_cast<std::uint8_t>(mask)));
    values.push_back(ReverseByteBits(static_cast<std::uint8_t>(grid_->GetMatchBuffer()[static_cast<std::size_t>(i)] & 0xFF)));
    positions.push_back(i);
  }
  if (positions.empty()) return;
  const auto count = static_cast<std::int32_t>(positions.size());
  if (level_ == 0) {
    auto* thing = new CPacketSearchableThing(UsbCriterion::kPacketDataPattern,
                                             new CMMDataPatternBYTE(count, masks.data(), values.data(), positions.data()));
    thing->ThingLevelMask = 1;
    options->AddSearchableThing(thing);
  } else {
    // The level is passed as a bit, so level 2 gives the mask 4.
    auto* thing = new CTraSearchableThing(UsbCriterion::kTraDataPattern,
                                          new CTraDataPatternSearchMethod(static_cast<std::int32_t>(1u << level_), count,
                                                                          masks.data(), values.data(), positions.data()));
    options->AddSearchableThing(thing);
  }
}
