// Child frame: its display options and trace document as the level model
// sees them.
#include "appservices/AnalyzerAppServices.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPool.h"
#include "trace/CViewSettings.h"
#include "traceview/CChildFrame_p.h"

namespace {

// The document's hiding pass over the model, once the document has one;
// until then the model only walks its rows again.
template <typename Document>
void RunHidingPass(Document& document, CSearchOptions* criteria, CViewSettings& model) {
  // The test names the template parameter, so a Document without a matching ApplyHiding selects
  // the other branch at compile time instead of failing to build. Written in a plain function with
  // a concrete type, the same test would be a hard error.
  if constexpr (requires { document.ApplyHiding(criteria, &model, 0); }) {
    document.ApplyHiding(criteria, &model, 0);
  } else {
    model.RequestRebuild();
  }
}

}  // namespace

// ---- options ------------------------------------------------------------------------

std::uint32_t ChildFrameModelOptions::GetFlagWord() const { return static_cast<std::uint32_t>(options_->DebugFlags); }

std::uint32_t ChildFrameModelOptions::GetInitialLevelFlags(int level) const {
  return options_->ViewFlags.GetLevelFlagMask(level);
}

// A level that has no expand descriptor counts as collapsed, the same as one whose descriptor
// holds 0.
bool ChildFrameModelOptions::IsLevelExpandedByDefault(int level) const {
  const ViewFlagDescriptor* expand = options_->ViewFlags.GetDescriptor(level, ViewFlag::kExpand);
  return expand != nullptr && expand->value != 0;
}

void ChildFrameModelOptions::SetLevelExpandOption(int level, bool on) {
  options_->SetLevelViewFlags(level, ViewFlag::kExpand, on ? 1 : 0);
}

// The level's display flag is kept under kDataBlockUndef, apart from the expand option, so setting
// one leaves the other alone.
void ChildFrameModelOptions::SetLevelDisplayFlag(int level, bool on) {
  options_->SetLevelViewFlags(level, ViewFlag::kDataBlockUndef, on ? 1 : 0);
}

// Only the presence of the flag's entry counts here; its value is not looked at.
bool ChildFrameModelOptions::IsLevelFlagged(int level, int flagId) const {
  return options_->ViewFlags.GetTypeFlag(level, flagId) != nullptr;
}

// The document is asked for at each call, not remembered, so the check runs against whatever
// document_ returns at that moment. Without such a function the options get a null document.
void ChildFrameModelOptions::SetVisibleLevels(LevelMask levels) {
  options_->SetVisibleLevels(levels.Bits(), document_ ? document_() : nullptr);
}

CSearchOptions* ChildFrameModelOptions::GetHidingCriteria() const { return options_->GetHidingCriteria(); }

// ---- document -----------------------------------------------------------------------

CTraPool* ChildFrameModelDocument::GetStore() { return document_->GetTraPool(); }

CTraPool* ChildFrameModelDocument::EnsureStore() { return document_->EnsureTraPool(); }

// Before the document has a header the model sees an empty trace of 0 packets.
std::uint32_t ChildFrameModelDocument::GetPacketCount() {
  return document_->GetHeader() != nullptr ? document_->GetHeader()->GetItemCount() : 0;
}

std::uint32_t ChildFrameModelDocument::GetLeafItemCount(int level) { return document_->GetLevelItemCount(level); }

// The application may narrow the requested levels for this document; without an application object
// they pass through unchanged.
LevelMask ChildFrameModelDocument::AdmitViewLevels(LevelMask levels) {
  AnalyzerAppServices* app = GetAnalyzerApp();
  return app != nullptr ? app->AdmitViewLevels(levels, document_) : levels;
}

// A closing document has stopped its job thread for good: nothing is posted
// to it (posting would start the thread again).
void ChildFrameModelDocument::PostDecodeJob(LevelMask levels) {
  if (!document_->IsClosing()) document_->PostDecodeJob(levels);
}

// Builds in the calling thread, in contrast to PostDecodeJob. The closing test comes first so that
// a closing document gets no new pool. The pool's lock is held over the whole loop, so other users
// of that lock see either none or all of the requested levels built. The iterator reports the end
// of the mask as level -1.
void ChildFrameModelDocument::BuildLevelsNow(LevelMask levels) {
  if (document_->IsClosing()) return;
  CTraPool* store = document_->EnsureTraPool();
  platform::LockGuard lock(store->Lock());
  for (LevelMaskIterator it(levels, false); it.level != -1; LevelMaskNext(it)) document_->BuildLevel(it.level);
}

void ChildFrameModelDocument::ApplyHiding(CSearchOptions* criteria, CViewSettings& model) {
  RunHidingPass(*document_, criteria, model);
}

// Follows the same closing rule as PostDecodeJob.
void ChildFrameModelDocument::PostNavigatorJob() {
  if (!document_->IsClosing()) document_->PostNavigatorJob();
}

LevelItemId ChildFrameModelDocument::GetFirstShownItem() { return document_->GetFirstShownItem(); }

LevelItemId ChildFrameModelDocument::GetLastShownItem() { return document_->GetLastShownItem(); }
