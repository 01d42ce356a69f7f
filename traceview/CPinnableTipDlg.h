// Pinnable tip windows: small modeless tool windows that float over a
// trace view and can be pinned, so that they stay and keep their place;
// at most one window of a view is pinned at a time. Their host, the trace
// view (CPinnedTipHost), lists them, places them along its right edge and
// lets rows wrap around a pinned one. Whether a window is pinned and where
// it stood is kept in the profile by the derived windows. User-interface
// thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QPoint>

#include "platform/ui/Dialog.h"

class QAbstractButton;
class QPainter;
class CPinnableTipDlg;

// Held by the trace view: its window and its pinnable tip windows (not
// owned).
class CPinnedTipHost {
 public:
  explicit CPinnedTipHost(QWidget* hostWindow = nullptr) : host_(hostWindow) {}
  virtual ~CPinnedTipHost();  // the windows stay; they forget the host
  CPinnedTipHost(const CPinnedTipHost&) = delete;
  CPinnedTipHost& operator=(const CPinnedTipHost&) = delete;

  void SetHostWindow(QWidget* hostWindow) { host_ = hostWindow; }
  QWidget* GetHostWindow() const { return host_; }
  const std::vector<CPinnableTipDlg*>& GetTips() const { return tips_; }
  void AddTip(CPinnableTipDlg* tip);
  void RemoveTip(CPinnableTipDlg* tip);

  // Unpins every other pinned window of the list.
  virtual void UnpinOthers(CPinnableTipDlg* tip);
  // Moves the window to its place at the host's right edge.
  virtual void PlaceTip(CPinnableTipDlg* tip);
  // The place (screen coordinates) for a window whose rectangle is `rect`:
  // against the right edge inside the scroll bar, its created size, its top
  // kept inside the host.
  virtual void CalcTipPosition(platform::Rect& rect, CPinnableTipDlg* tip) const;
  // The first visible pinned window whose rectangle (host client
  // coordinates) reaches into rows yFrom..yTo.
  bool FindPinnedTipInRange(int yFrom, int yTo, platform::Rect& rect) const;

 private:  // state
  QWidget* host_;
  std::vector<CPinnableTipDlg*> tips_;
};

class CPinnableTipDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kPinButtonId = 1;
  // A floating tip window: a tool window over its owner, with no task-bar
  // entry, a caption and a close box, and no maximise box (a double click
  // on the caption must not fill the screen with it).
  static constexpr Qt::WindowFlags kFloatingWindowFlags =
      Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

  CPinnableTipDlg(const platform::DialogTemplate& dialogTemplate, CPinnedTipHost* host, QWidget* parent = nullptr);
  ~CPinnableTipDlg() override;

  // Runs the window's initialisation (it is modeless only).
  bool Create();
  // Modal runs are refused: the answer is 3 at once.
  int DoModal() { return 3; }
  bool OnInitDialog() override;

  bool IsPinned() const { return pinned_; }
  CPinnedTipHost* GetHost() const { return host_; }
  void DetachHost() { host_ = nullptr; }
  platform::Size GetCreatedSize() const { return createdSize_; }
  const std::string& GetCaptionText() const { return caption_; }
  QAbstractButton* GetPinButton() const { return pinButton_; }

  virtual void TogglePin();
  // Profile values "Pinned", "XPos" and "YPos" (the window's screen left and
  // top) in the section; a window out of sight stores where it stood when
  // it went.
  virtual void SaveTipState(const std::string& section);
  virtual void LoadTipState(const std::string& section, int& pinned, int& x, int& y);
  // The pin button (id 1) in the top right corner.
  virtual void CreatePinButton();
  // The close box (window coordinates): s - 2 square, 5 pixels from the
  // top, 1.5 s - 2 from the right edge, s the small caption button width.
  virtual QRect CalcCloseBoxRect() const;
  // The caption's close button in its rectangle, pushed while pressed.
  virtual void DrawCloseBox(QPainter& painter);
  bool IsCloseBoxPressed() const { return closePressed_; }
  // Docked: where the window stands between the top and the bottom of its
  // host's trace area (0 top, 1 bottom); the host keeps it there when it
  // changes its size.
  double GetRelativePosition() const { return relativePosition_; }
  void SetRelativePosition(double position) { relativePosition_ = position; }

 protected:
  // A window that builds its controls after this base: its size once
  // built is the size it was created with.
  void RememberCreatedSize();
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // A window that draws its own caption (a docked framed dialog) passes
  // the presses on its close box here: the box looks pushed while the
  // pointer stays on it, and a release on it hides the window.
  void PressCloseBox();
  void TrackCloseBox(const QPoint& point);
  void ReleaseCloseBox(const QPoint& point);
  bool IsCapturingCloseBox() const { return closeCapture_; }
  void PlacePinButton();

 private:
  void UpdatePinButton();
  // Its top left corner on the screen, floating or docked.
  QPoint ScreenPlace() const;

 private:  // state
  bool pinned_ = false;
  bool closePressed_ = false;
  bool closeCapture_ = false;
  double relativePosition_ = 0;
  // Where it stood on the screen when it last went out of sight (hidden,
  // or its trace window or the program's window hidden); none while shown.
  std::optional<QPoint> placeOutOfSight_;
  CPinnedTipHost* host_;
  QAbstractButton* pinButton_ = nullptr;
  platform::Size createdSize_;
  std::string caption_;
};
