// A stand-in for the trace view until the real one exists: it attaches the
// document to its frame's level model on its first update, rebuilds the
// model when the shown levels change, and draws the rows from its top item
// as plain text (tree lines, level name and index). It follows the
// broadcasts of its frame and the messages of its document.
// User-interface thread.
#pragma once

#include "platform/ui/View.h"
#include "trace/LevelItemId.h"

class CChildFrame;
class CViewSettings;

class CPlaceholderTraceView : public platform::View {
  Q_OBJECT

 public:
  CPlaceholderTraceView();
  ~CPlaceholderTraceView() override;

  void OnInitialUpdate() override;
  void OnUpdate(platform::DocumentView* sender, platform::LPARAM hint, void* hintObject) override;

  CChildFrame* GetChildFrame() const;
  CViewSettings* GetViewSettings() const;
  LevelItemId GetTopItem() const { return topItem_; }
  // The rows the view would draw, as "Packet 3", "Transaction 0" ...
  std::vector<std::string> VisibleRows(int count) const;

 protected:
  void OnDraw(platform::Dc& dc) override;

 private:
  void RebuildForOptionsLevels();
  void FollowModel();

 private:  // state
  LevelItemId topItem_ = kNoItem;
};
