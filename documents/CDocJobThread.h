// The job thread of one trace document: slot 0 decodes levels, slot 1
// gathers file information, slot 2 builds the navigator, each requested by
// its thread message (2034, 2035, 2036). Jobs run one at a time on the
// thread; a job message that arrives while another runs waits its turn.
#pragma once

#include "trace/CJobThread.h"
#include "trace/WindowMessageIds.h"

class CAnalyzerDoc;

class CDocJobThread : public CJobThread {
 public:
  static constexpr int kDecodeSlot = 0;
  static constexpr int kInfoSlot = 1;
  static constexpr int kNavigatorSlot = 2;

  explicit CDocJobThread(CAnalyzerDoc* document);
  ~CDocJobThread() override;

 protected:  // job thread
  platform::LRESULT OnMessage(const platform::Message& m) override;

 private:
  void OnDecodeLevels(platform::WPARAM wParam, platform::LPARAM lParam);
  void OnGatherInformation();
  void OnBuildNavigator();

  CAnalyzerDoc* document_;
};
