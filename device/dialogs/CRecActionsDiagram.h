// The event-sequence diagram of the Actions page: one box per event of the
// current sequence plus the fixed boxes Trigger, Filter, Restart and the two
// counters, with arrows for what each event does when it matches. Built
// from the recording options, edited with the mouse and pop-up menus, and
// written back into the options. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QWidget>

#include "platform/core/Types.h"

class CCoreRecOptions;
class QLabel;

// One box of the diagram.
class CDiagramNode {
 public:
  CDiagramNode(int id, int kind, COLORREF colour, std::string caption, int action)
      : id(id), kind(kind), colour(colour), caption(std::move(caption)), action(action) {}
  virtual ~CDiagramNode() = default;
  virtual bool HasMenuButton() const { return false; }
  virtual bool IsFilterIn() const { return false; }
  virtual bool IsFilterOut() const { return false; }
  // The external-output flag (boxes that can drive the output).
  virtual int ExternalOutputFlag() const { return 0; }
  virtual bool IsCounter() const { return false; }
  virtual bool IsEventBox() const { return false; }

  int id;
  int kind;
  COLORREF colour;
  std::string caption;
  std::string description;
  int action;  // -1 until computed
  bool highlight = false;
  // Geometry (see the layout).
  QRect rect;
  QPoint entry, exit;
  int fontHeight = 0;
  QRect menuButton;
  QRect captionRect;  // where the last paint drew the caption
  int run = 0;
  bool tall = false;
  bool placed = false;
  // Links.
  CDiagramNode* target = nullptr;
  CDiagramNode* predecessor = nullptr;
  int incoming = 0;
  int loadedTarget = 0;
  int extra = 0;  // filter polarity, external-output flag
};

class CFilterNode : public CDiagramNode {
 public:
  CFilterNode();
  bool HasMenuButton() const override { return true; }
  bool IsFilterIn() const override { return extra == 0; }
  bool IsFilterOut() const override { return extra == 1; }
  void SetPolarity(int polarity);
};

class CCounterNode : public CDiagramNode {
 public:
  CCounterNode(int id, const char* baseCaption, int action);
  bool HasMenuButton() const override { return true; }
  bool IsCounter() const override { return true; }
  void SetValue(int value);
  int Value() const { return value_; }

 private:
  std::string base_;
  int value_ = 0;
};

class COutputEventNode : public CDiagramNode {
 public:
  using CDiagramNode::CDiagramNode;
  int ExternalOutputFlag() const override { return extra; }
};

class CEventNode : public COutputEventNode {
 public:
  CEventNode(int id, int kind, COLORREF colour, std::string caption, bool canDriveOutput)
      : COutputEventNode(id, kind, colour, std::move(caption), -1), canDriveOutput(canDriveOutput) {}
  bool HasMenuButton() const override { return canDriveOutput; }
  bool IsEventBox() const override { return true; }
  bool canDriveOutput;
};

class CTriggerNode : public COutputEventNode {
 public:
  explicit CTriggerNode(int outputMode);
  int ExternalOutputFlag() const override { return 0; }
};

class CRecActionsDiagram : public QWidget {
  Q_OBJECT

 public:
  enum Action {
    ACT_NO = 0, ACT_TRIG = 2, ACT_FILT = 3, ACT_RESTART = 4, ACT_CNT1 = 5, ACT_CNT2 = 6, ACT_ENABLE = 9,
    ACT_WAIT_TRIG = 10, ACT_WAIT_ENABLE = 11
  };
  enum Acceptance { kNo, kYes, kTooMany };
  static constexpr int kTriggerId = 1000, kFilterId = 1001, kRestartId = 1002;
  static constexpr std::uint32_t kCmdChangeCounter = 2200, kCmdToggleOutput = 2201, kCmdOutputOnly = 2202,
                                 kCmdPulseHigh = 2203, kCmdPulseLow = 2204, kCmdToggleMode = 2205,
                                 kCmdFilterIn = 2206, kCmdFilterOut = 2207;

  explicit CRecActionsDiagram(QWidget* parent = nullptr);
  ~CRecActionsDiagram() override;

  // Page activation: the boxes of the options' current sequence, their
  // links and actions, then the layout for the present size.
  void Build(CCoreRecOptions& options);
  // Page deactivation: links, actions, output flags and counters back into
  // the options; then the diagram is cleared.
  void WriteBack(CCoreRecOptions& options);
  void Clear();
  bool IsBuilt() const { return built_; }

  void SetCounterValue(int index, int value);
  int GetCounterValue(int index) const;

  // The rules of the arrows.
  Acceptance Accepts(const CDiagramNode* source, const CDiagramNode* target) const;
  void Connect(CDiagramNode* box, CDiagramNode* target);
  void ComputeAction(CDiagramNode* box);
  void SequenceLimit(CDiagramNode* edited);
  void FilterCompatibilityPass(CDiagramNode* filtered);
  void SetFilterPolarity(int polarity);

  // Layout in a client area of the given size (also run on every resize).
  void Layout(int width, int height);
  // The layout for the widget's present size (after a change of links).
  void Relayout();
  // Whether the segment touches the rectangle (inclusive at all edges).
  static bool SegmentHitsRect(QPoint a, QPoint b, const QRect& r);

  // Boxes: drawing order, event boxes in event order, and by id.
  const std::vector<CDiagramNode*>& Boxes() const { return drawing_; }
  const std::vector<CDiagramNode*>& EventBoxes() const { return eventBoxes_; }
  CDiagramNode* Find(int id) const;
  static const char* ActionName(int action);
  int GetExternalOutputMode() const { return outputMode_; }

  // The status line the page shows under the diagram.
  void SetStatusLabel(QLabel* label) { status_ = label; }
  std::string StatusText() const { return statusText_; }
  // Mouse editing as the window's handlers do it (client coordinates).
  void MouseMove(QPoint p, bool ctrl = false);
  void LeftDown(QPoint p);
  void LeftUp(QPoint p);
  void DoubleClick(QPoint p);
  void RightDown();
  CDiagramNode* Picked() const { return picked_; }
  CDiagramNode* Highlighted() const { return highlighted_; }
  // A command of a box's pop-up menu, applied to that box.
  void RunCommand(CDiagramNode* box, std::uint32_t id);
  // Hook for the counter value dialog (tests answer in its place).
  std::function<bool(int& value)> askCounterValue;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  bool event(QEvent* e) override;

 public:
  // Draws the whole diagram on a painter (paint and image export).
  void Draw(class QPainter& painter, const QRect& client);

 private:
  bool IsChainable(const CDiagramNode* n) const;
  bool IsPickable(const CDiagramNode* n) const;
  bool Reachable(const CDiagramNode* from, const CDiagramNode* to) const;
  bool AcceptsAsChain(const CDiagramNode* t, const CDiagramNode* s) const;
  void Link(CDiagramNode* box, CDiagramNode* target);
  void RestoreLink(CDiagramNode* box);
  void MoveRejectedFilterBoxes();
  CDiagramNode* ChainHead(CDiagramNode* box) const;
  bool IsSequenceHead(const CDiagramNode* n) const;
  void Place(CDiagramNode* n, int x, int y, int w, int h);
  void PlaceChain(CDiagramNode* head, int x0, int& y, int h, int d, int pitch, std::vector<CDiagramNode*>& order);
  CDiagramNode* HitTest(QPoint p) const;
  void RefreshStatus();
  void SetStatus(const std::string& text);
  void ShowMenu(CDiagramNode* box, QPoint at);
  void DrawBox(class QPainter& painter, CDiagramNode* n);

  std::unique_ptr<CTriggerNode> trigger_;
  std::unique_ptr<CFilterNode> filter_;
  std::unique_ptr<CDiagramNode> restart_, place1_, place2_;
  std::unique_ptr<CCounterNode> count1_, count2_;
  std::vector<std::unique_ptr<CEventNode>> events_;
  std::vector<CDiagramNode*> eventBoxes_;
  std::vector<CDiagramNode*> drawing_;
  CDiagramNode* highlighted_ = nullptr;
  CDiagramNode* hover_ = nullptr;
  CDiagramNode* picked_ = nullptr;
  bool overMenuButton_ = false;
  QPoint bandFrom_{-1, -1}, bandTo_{-1, -1};
  int outputMode_ = 1;
  double pulseWidth_ = 0;
  bool built_ = false;
  QLabel* status_ = nullptr;
  int layoutWidth_ = 92;
  std::string statusText_ = " ";
  std::vector<int> wordC_;  // option word C by event box (event order)
  CCoreRecOptions* options_ = nullptr;
};
