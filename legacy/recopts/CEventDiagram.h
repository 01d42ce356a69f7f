// The older program's event diagram on the Actions page of the recording
// options: one box per enabled event next to the fixed boxes "Trigger",
// "Filter", "Restart", "Count1" and "Count2"; each event box is linked to
// what it does (trigger, filter, count, restart, or enable another token).
// Boxes are linked with the mouse; pop-up menus set the counters, the
// filter polarity and the external trigger output. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QWidget>

#include "platform/core/Types.h"
#include "platform/ui/Dialog.h"

class QPainter;

namespace legacy {

class CEventDiagram;

// Box kinds.
enum DiagramKind {
  kKindTrigger = 1, kKindFilter = 2, kKindRestart = 3, kKindCounter = 4,
  kKindEvent = 6,       // may trigger, count or restart
  kKindFilterEvent = 7, // may also filter
  kKindToken = 8        // may also filter and enable another token
};
// Ids of the fixed boxes.
constexpr int kTriggerItem = 1000, kFilterItem = 1001, kRestartItem = 900, kCount1Item = 18, kCount2Item = 19;

// One entry of a box's pop-up menu.
struct DiagramMenuEntry {
  std::string text;
  int command = 0;  // 0: a title or a sub-menu
  bool checked = false;
  bool grayed = false;
  bool separator = false;
  std::vector<DiagramMenuEntry> sub;
};

class CDiagramItem {
 public:
  CDiagramItem(CEventDiagram* owner, int itemId, int kind, COLORREF colour, std::string name, std::string tip = {});
  virtual ~CDiagramItem();
  virtual void FillMenu(std::vector<DiagramMenuEntry>& menu) const {}
  virtual void DrawExtras(QPainter& painter) {}
  virtual bool OutputConnected() const { return false; }
  virtual bool HasMenuIcon() const { return false; }

  QPoint LeftAnchor() const { return QPoint(rect.left(), rect.center().y()); }
  QPoint RightAnchor() const { return QPoint(rect.right(), rect.center().y()); }

  QRect rect;
  int itemId;
  CEventDiagram* owner;
  int kind;
  COLORREF colour;
  std::string name, tip;
  int resolvedAction = -1;
  bool highlighted = false;
  CDiagramItem* enabledBy = nullptr;
  CDiagramItem* targetItem = nullptr;
  int targetId = 0;
  int refCount = 0;
  bool tall = false;
  QRect icon;
  QRect caption;  // where the last paint drew the name
};

class CFilterItem : public CDiagramItem {
 public:
  explicit CFilterItem(CEventDiagram* owner);
  void FillMenu(std::vector<DiagramMenuEntry>& menu) const override;
  bool HasMenuIcon() const override { return true; }
  void SetPolarity(int polarity);
  int polarity = 1;  // 1 "Filter Out", 0 "Filter In"
};

class CCounterItem : public CDiagramItem {
 public:
  CCounterItem(CEventDiagram* owner, int itemId, const char* baseName);
  void FillMenu(std::vector<DiagramMenuEntry>& menu) const override;
  bool HasMenuIcon() const override { return true; }
  void SetCount(int count);
  std::string baseName;
  int count = -1;
};

class CEventItem : public CDiagramItem {
 public:
  using CDiagramItem::CDiagramItem;
  void FillMenu(std::vector<DiagramMenuEntry>& menu) const override;
  void DrawExtras(QPainter& painter) override;
  bool OutputConnected() const override { return output; }
  bool HasMenuIcon() const override;
  bool output = false;
};

// An event box as the page describes it.
struct DiagramItemDesc {
  int itemId = 0;
  int kind = kKindEvent;
  std::string name, tip;
  COLORREF colour = 0xFFFFFF;
  bool output = false;
  int targetId = kTriggerItem;
};

class CEventDiagram : public QWidget {
  Q_OBJECT

 public:
  // Commands of the pop-up menus.
  enum Command {
    kCmdChangeCounter = 1, kCmdToggleOutput, kCmdOutputOnly, kCmdPulseHigh, kCmdPulseLow, kCmdToggleForm,
    kCmdFilterIn, kCmdFilterOut
  };

  explicit CEventDiagram(QWidget* parent = nullptr);
  ~CEventDiagram() override;

  void AddEventItem(const DiagramItemDesc& desc);
  void Build(bool twoChannel);
  void Clear();
  CDiagramItem* FindItem(int itemId) const;
  void SetCounterValue(int counter, int value);
  int GetCounterValue(int counter) const;
  void SetFilterPolarity(int polarity);
  int FilterPolarity() const { return filter_->polarity; }
  bool IsBuilt() const { return built_; }
  bool IsTwoChannel() const { return twoChannel_; }

  // 0 pulse high, 1 pulse low, 2 toggle.
  int externalOutputForm = 1;
  // The page's hint label.
  std::function<void(const std::string&)> setHint;
  // Answers the counter value dialog (tests); the dialog when not set.
  std::function<bool(int& value)> askCounterValue;

  // Linking.
  bool CanLink(const CDiagramItem* source, const CDiagramItem* target) const;
  void SetLink(CDiagramItem* source, CDiagramItem* target);
  // Layout in a W x H client area (also on every resize).
  void Layout(int width, int height);

  // Boxes in drawing order.
  const std::vector<CDiagramItem*>& Boxes() const { return drawing_; }

  // Mouse handling in client coordinates (the window's handlers call them).
  void MouseMove(QPoint p);
  void LeftDown(QPoint p);
  void LeftUp(QPoint p);
  void RightDown();
  CDiagramItem* Source() const { return source_; }
  CDiagramItem* Highlighted() const { return highlighted_; }
  // A box's pop-up menu and its commands.
  std::vector<DiagramMenuEntry> MenuOf(const CDiagramItem* box) const;
  void RunCommand(CDiagramItem* box, int command);

  // Tools over the boxes as the last paint registered them.
  struct Tool {
    QRect rect;
    std::string text;
  };
  const std::vector<Tool>& Tools() const { return tools_; }
  void Draw(QPainter& painter);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  bool event(QEvent* e) override;

 private:
  friend class CEventItem;
  int ResolveAction(int targetId) const;
  CDiagramItem* ChainEnd(CDiagramItem* box) const;
  int ActionOf(CDiagramItem* box) const;
  void Retarget(CDiagramItem* box, CDiagramItem* target);
  CDiagramItem* HitTest(QPoint p) const;
  void UpdateHint();
  void Hint(const std::string& text);
  void ShowMenu(CDiagramItem* box, QPoint at);
  void DrawBox(QPainter& painter, CDiagramItem* box);
  bool SegmentCrosses(QPoint a, QPoint b, const QRect& r) const;

  std::unique_ptr<CDiagramItem> trigger_, restart_;
  std::unique_ptr<CFilterItem> filter_;
  std::unique_ptr<CCounterItem> count1_, count2_;
  std::vector<std::unique_ptr<CEventItem>> events_;
  std::vector<CDiagramItem*> drawing_;
  CDiagramItem* highlighted_ = nullptr;
  CDiagramItem* hover_ = nullptr;
  CDiagramItem* source_ = nullptr;
  bool overIcon_ = false;
  QPoint dragFrom_{-1, -1}, dragTo_{-1, -1};
  bool built_ = false;
  bool twoChannel_ = false;
  std::vector<Tool> tools_;
  CDiagramItem* menuBox_ = nullptr;
};

// "Input Counter Value" (dialog 205): 1..15; a value out of range is put
// back into range and the dialog stays open.
class CCounterValueDlg : public platform::Dialog {
  Q_OBJECT

 public:
  explicit CCounterValueDlg(int value, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;
  int Value() const { return value_; }

 private:
  int value_;
};

}  // namespace legacy
