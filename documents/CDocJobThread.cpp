/*
 * Turns the job messages of one document into calls on that document, made on the job thread
 * before OnMessage returns. A handler first asks QueueIfBusy and leaves without doing the work
 * when the answer is 1.
 */
#include "documents/CDocJobThread.h"

#include "documents/CAnalyzerDoc.h"

CDocJobThread::CDocJobThread(CAnalyzerDoc* document) : CJobThread(3, "Document jobs"), document_(document) {}

// Stops while this object is still whole: in the base destructor a virtual call to OnMessage would
// no longer reach this class.
CDocJobThread::~CDocJobThread() { Stop(); }

platform::LRESULT CDocJobThread::OnMessage(const platform::Message& m) {
  switch (m.message) {
    case kMsgDecodeLevels:
      OnDecodeLevels(m.wParam, m.lParam);
      return 0;
    case kMsgGatherInformation:
      OnGatherInformation();
      return 0;
    case kMsgBuildNavigator:
      OnBuildNavigator();
      return 0;
    default:
      return CJobThread::OnMessage(m);
  }
}

void CDocJobThread::OnDecodeLevels(platform::WPARAM wParam, platform::LPARAM lParam) {
  if (QueueIfBusy(kDecodeSlot, kMsgDecodeLevels, wParam, lParam) == 1) return;
  SetNormalPriority(true);
  int built = document_->DecodeLevels(LevelMask(static_cast<std::uint32_t>(lParam)));
  // Decoding ran at normal priority; from here the slot's own flag decides again.
  SetNormalPriority(GetSlot(kDecodeSlot).GetPriorityFlag());
  // A request that found everything built ran no job: its slot goes idle.
  if (GetSlot(kDecodeSlot).GetState() == CJobSlot::stateRequested) GetSlot(kDecodeSlot).SetIdle();
  if (built) {
    document_->PostToViews(kMsgViewLevelsChanged, 0, 0);
    document_->PostToViews(kMsgViewRebuildRows, 0, 0);
  }
}

void CDocJobThread::OnGatherInformation() {
  if (QueueIfBusy(kInfoSlot, kMsgGatherInformation, 0, 0) == 1) return;
  document_->GatherInformation();
}

void CDocJobThread::OnBuildNavigator() {
  if (QueueIfBusy(kNavigatorSlot, kMsgBuildNavigator, 0, 0) == 1) return;
  document_->BuildNavigatorJob();
}
