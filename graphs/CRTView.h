// The live-capable graph areas of the real-time statistics. CRTView keeps
// the live flag (the area follows the running statistics) and whether its
// Y range follows the data; CRTViewStripe scrolls like a strip-chart
// recorder: while live its X window of a fixed width ends at the newest
// sample. The window layer repaints what OnRefresh answers. User-interface
// thread.
#pragma once

#include "graphs/CBUView.h"

class CRTView : public CBUView {
 public:
  CRTView();
  std::unique_ptr<CBUView> MakePrototype() const override;
  const char* GetTemplateName() const override { return nullptr; }
  void SetLive(bool live) override;
  bool IsLive() const override { return live_ != 0; }
  // Set-up dialog kind: 2 when a builder offers a properties page (none of
  // the real-time kinds has one), else 1.
  int GetSetupDialogKind() const override { return 1; }

  int autoYRange = 1;

 protected:
  int live_ = 0;
};

class CRTViewStripe : public CRTView {
 public:
  // What a refresh needs of the window: nothing, a full repaint, or the
  // plot moved on by the X range change (old visible range given).
  enum class Refresh { kNone, kFull, kShift };

  CRTViewStripe();
  std::unique_ptr<CBUView> MakePrototype() const override;
  void SetVisibleXRange(double min, double max) override;
  void SetLive(bool live) override;
  void ZoomAtValue(int mode, double value) override;
  // After each timer computation: follows the newest samples.
  Refresh OnRefresh(double* oldXMin = nullptr, double* oldXMax = nullptr);
  void ResetStrip();

  double NewestX() const { return newestX_; }
  double windowWidth = 0.0;

 private:
  double newestX_ = 0.0;
};
