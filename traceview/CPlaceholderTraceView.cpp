/*
 * Draws a frame's level model as plain text rows and keeps one piece of state of its own, the item
 * of the top row. The constructor ties the frame's and the document's messages to handlers that
 * rebuild, move the top item or just repaint. OnInitialUpdate must have attached the document
 * before a rebuild has any effect. FollowModel then moves the top item to one that is shown, and
 * OnDraw walks the model from there. The model is fetched anew on each call, since it is withheld
 * once the frame is closing.
 */
#include "traceview/CPlaceholderTraceView.h"

#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "platform/ui/Dc.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CViewSettings.h"
#include "trace/CViewSettingsServices.h"
#include "traceview/CChildFrame.h"

namespace {

// Used both to count the rows that fit and to step down the page, so the two stay in agreement.
constexpr int kRowHeight = 16;
constexpr int kMargin = 4;

// Tree-line glyphs of code page 437 as UTF-8 box drawing characters.
std::string TreeLinesText(const std::string& lines) {
  std::string text;
  for (char c : lines) {
    // Where char is signed, these codes are negative and would match no case without the cast.
    switch (static_cast<unsigned char>(c)) {
      case 195: text += "\u251C"; break;
      case 192: text += "\u2514"; break;
      case 179: text += "\u2502"; break;
      default: text += ' '; break;
    }
  }
  return text;
}

}  // namespace

CPlaceholderTraceView::CPlaceholderTraceView() {
  // OnDraw fills the whole surface itself, so Qt need not paint a background first.
  setAutoFillBackground(false);
  const auto repaint = [this](platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
    update();
    return 0;
  };
  OnMessage(kMsgViewLevelsChanged, [this](platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
    RebuildForOptionsLevels();
    return 0;
  });
  // Only a zero lParam moves the top item; other values are answered without action.
  OnMessage(kMsgViewModelUpdated, [this](platform::WPARAM, platform::LPARAM lParam) -> platform::LRESULT {
    if (lParam == 0) FollowModel();
    return 0;
  });
  OnMessage(kMsgViewRebuildRows, [this](platform::WPARAM wParam, platform::LPARAM lParam) -> platform::LRESULT {
    // With a nonzero wParam, lParam is the index of a level 0 item that becomes the top.
    // FollowModel then replaces it if it is not shown.
    if (wParam != 0 && lParam >= 0) topItem_ = MakeItemId(0, static_cast<std::uint32_t>(lParam));
    FollowModel();
    return 0;
  });
  OnMessage(kMsgViewReapplyHiding, [this](platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
    CViewSettings* model = GetViewSettings();
    if (model != nullptr && model->GetDocument() != nullptr && model->GetOptions() != nullptr)
      model->GetDocument()->ApplyHiding(model->GetOptions()->GetHidingCriteria(), *model);
    return 0;
  });
  OnMessage(kMsgViewReset, [this](platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
    // Without a top item, VisibleRows starts at the first shown row.
    topItem_ = kNoItem;
    update();
    return 0;
  });
  OnMessage(kMsgUpdateFromThread, [this](platform::WPARAM wParam, platform::LPARAM lParam) -> platform::LRESULT {
    // wParam carries the hint and lParam the hint object's address, which must stay valid until
    // this message is handled.
    OnUpdate(nullptr, static_cast<platform::LPARAM>(wParam), reinterpret_cast<void*>(lParam));
    return 0;
  });
  for (std::uint32_t message : {kMsgViewDisplayChanged, kMsgViewZoomChanged, kMsgLevelBuilt, kMsgViewNavigatorRefresh,
                                kMsgViewFullRebuild})
    OnMessage(message, repaint);
}

CPlaceholderTraceView::~CPlaceholderTraceView() = default;

CChildFrame* CPlaceholderTraceView::GetChildFrame() const { return dynamic_cast<CChildFrame*>(GetParentFrame()); }

CViewSettings* CPlaceholderTraceView::GetViewSettings() const {
  // A closing frame's model (and document) are not to be touched any more.
  CChildFrame* frame = GetChildFrame();
  // Null for a missing frame as well as a closing one, so callers test it each time. A model that
  // is not null also proves that the frame exists.
  return frame != nullptr && !frame->IsClosing() ? frame->GetViewSettings() : nullptr;
}

void CPlaceholderTraceView::OnInitialUpdate() {
  CChildFrame* frame = GetChildFrame();
  CViewSettings* model = GetViewSettings();
  // A model that already has a document was attached by an earlier call; attaching again would
  // start the view over.
  if (model == nullptr || model->GetDocument() != nullptr) return;
  platform::View::OnInitialUpdate();
  auto* document = dynamic_cast<CAnalyzerDoc*>(GetDocument());
  // A document without a header leaves the model unattached, so a later call can still do the
  // work.
  if (document == nullptr || document->GetHeader() == nullptr) return;
  frame->AttachLevelModel(document);
  model->AttachPool();
  CUsbDisplayOptions* options = frame->GetDisplayOptions();
  // Passes the mask it already has: the aim is to apply it together with the document, which is
  // known only now.
  options->SetVisibleLevels(options->GetVisibleLevels(), document);
  RebuildForOptionsLevels();
  // Set after the rebuild, which can change the rows that are shown.
  topItem_ = model->GetFirstShown();
  update();
}

void CPlaceholderTraceView::OnUpdate(platform::DocumentView* sender, platform::LPARAM hint, void* hintObject) {
  CViewSettings* model = GetViewSettings();
  // A newly built level makes the model attach its pool again; each hint, this one included, ends
  // in a repaint.
  if (hint == kHintLevelBuilt && model != nullptr && model->GetDocument() != nullptr) model->AttachPool();
  update();
}

void CPlaceholderTraceView::RebuildForOptionsLevels() {
  CChildFrame* frame = GetChildFrame();
  CViewSettings* model = GetViewSettings();
  if (model == nullptr || model->GetDocument() == nullptr || frame->GetDisplayOptions() == nullptr) return;
  model->Rebuild(LevelMask(frame->GetDisplayOptions()->GetVisibleLevels()));
  // A top item that a collapse hid gives way to its outermost ancestor.
  if (CTraPool* store = model->GetStore(); store != nullptr && topItem_ != kNoItem) {
    // Climbs as long as the item itself is hidden by a collapse. An item inside a collapsed parent
    // that lies in a collapsed grandparent climbs twice. The loop also ends where no usable parent
    // exists.
    while (model->IsItemFlagged(topItem_, ViewFlag::kHidColl)) {
      const LevelItemId parent = store->GetParentIfUsable(topItem_);
      if (parent == kNoItem) break;
      topItem_ = parent;
    }
  }
  FollowModel();
}

void CPlaceholderTraceView::FollowModel() {
  CViewSettings* model = GetViewSettings();
  if (model == nullptr) return;
  model->AdjustToViewLevels(topItem_);
  topItem_ = topItem_ == kNoItem ? model->GetFirstShown() : model->GetShownFrom(topItem_);
  // If nothing is shown from the old top onward, the view goes back to the first row. With no rows
  // at all the top stays kNoItem and only the caption is drawn.
  if (topItem_ == kNoItem) topItem_ = model->GetFirstShown();
  update();
}

std::vector<std::string> CPlaceholderTraceView::VisibleRows(int count) const {
  std::vector<std::string> rows;
  CViewSettings* model = GetViewSettings();
  if (model == nullptr || model->GetDocument() == nullptr) return rows;
  LevelItemId item = topItem_ != kNoItem ? model->GetShownFrom(topItem_) : model->GetFirstShown();
  CDunIterationState state;
  // The state must start at the same item as the loop. It is then handed to GetNextDunEx on each
  // step with the cursor and the pending list, so the three belong to one walk and are not reused.
  if (item != kNoItem && model->GetStore() != nullptr) model->GetStore()->InitDunIterationState(item, state);
  CViewSkipCursor cursor;
  CDunPendingList pending;
  const CLevelDescriptor& levels = GetActiveLevelDescriptor();
  // The size is cast to int so that a negative count compares as signed and yields no rows.
  for (; item != kNoItem && static_cast<int>(rows.size()) < count;
       item = model->GetNextDunEx(item, state, cursor, pending)) {
    rows.push_back(TreeLinesText(model->BuildTreeLines(item)) +
                   levels.shortNames[static_cast<std::size_t>(ItemLevel(item))] + " " + std::to_string(ItemIndex(item)));
  }
  return rows;
}

void CPlaceholderTraceView::OnDraw(platform::Dc& dc) {
  const platform::Size size = dc.SurfaceSize();
  dc.FillSolidRect(platform::Rect{0, 0, size.cx, size.cy}, 0xFFFFFF);
  dc.SetBkMode(1);
  dc.SetTextColor(0x000000);
  CViewSettings* model = GetViewSettings();
  std::string caption = "Trace view placeholder";
  if (model != nullptr && model->GetDocument() != nullptr)
    caption += " - " + std::to_string(model->GetShownCount()) + " rows";
  dc.TextOut(kMargin, kMargin, caption);
  int y = kMargin + kRowHeight + kMargin;
  // The extra row fills a partly visible last line. At height 210 the rows start at y = 24: 186 /
  // 16 gives 11, and the twelfth row begins at 200 and is cut off.
  for (const std::string& row : VisibleRows((size.cy - y) / kRowHeight + 1)) {
    dc.TextOut(kMargin, y, row);
    y += kRowHeight;
  }
}
