// Dialogs built from the program's templates: each control has its id,
// kind, text and, where the template gives one, its rectangle in dialog
// units. Without rectangles the controls are laid out in the template's
// order: each below the one before, or beside it in the same row; a group
// box frames the controls that follow it up to the next group box or an
// end-of-group marker (a group box can open inside another one); a column
// break starts a new column (of the group,
// or of the dialog outside groups), and an end of columns puts what follows
// below all the columns, across their width; the dialog's push buttons
// outside groups and columns form the button row at the bottom. A group
// box without controls in the template gets its layout from code; a group
// box the template hides is a place kept for something code puts there. Controls are
// reached by id; data exchange moves values between members and controls;
// DoModal runs a modal loop that refuses to run twice at once. Tests
// install a modal handler that answers in place of the user.
// User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QDialog>
#include <QPointer>
#include <QPushButton>

class QLayout;

#include "platform/core/MessageBox.h"
#include "platform/ui/Dc.h"
#include "platform/ui/Wnd.h"

class QLineEdit;

namespace platform {

enum class ControlKind {
  Static,
  Button,
  DefButton,
  CheckBox,
  RadioButton,
  GroupBox,
  Edit,
  MultiLineEdit,
  ComboList,  // drop-down list
  ComboEdit,  // drop-down with an edit field
  ListBox,
  Progress,
  Slider,
  Placeholder,  // an empty area that code replaces (custom controls)
  // Layout marks (no window): the end of the group box before, the start
  // of a new column, and the end of the columns so far.
  GroupEnd,
  ColumnBreak,
  ColumnsEnd,
};

// Where a control goes when the template gives no rectangle.
enum class Flow {
  Below,   // a row of its own, under the controls before
  Beside,  // in the row of the control before, to its right
  Within,  // a group box inside the open group box (up to its end marker)
  OwnRow,  // a row of its own, a push button too (not in the button row)
};

struct ControlTemplate {
  std::uint32_t id = 0;
  ControlKind kind = ControlKind::Static;
  std::string text;
  Rect rect;  // dialog units; empty: placed by the layout
  bool disabled = false;
  bool hidden = false;
  Flow flow = Flow::Below;
};

// The control, placed beside the one before it in the template.
inline ControlTemplate Beside(ControlTemplate control) {
  control.flow = Flow::Beside;
  return control;
}
// The control starts a row of its own among the other controls: a push
// button placed so stays beside what the template puts after it (Beside)
// instead of going to the row of buttons below everything.
inline ControlTemplate InOwnRow(ControlTemplate control) {
  control.flow = Flow::OwnRow;
  return control;
}
// A group box inside the group box before it.
inline ControlTemplate Within(ControlTemplate group) {
  group.flow = Flow::Within;
  return group;
}
// The layout marks.
inline ControlTemplate GroupEnd() { return {0, ControlKind::GroupEnd, "", {}}; }
inline ControlTemplate ColumnBreak() { return {0, ControlKind::ColumnBreak, "", {}}; }
inline ControlTemplate ColumnsEnd() { return {0, ControlKind::ColumnsEnd, "", {}}; }

struct DialogTemplate {
  std::uint32_t id = 0;
  std::string caption;
  // Dialog units (0: none given). Placed by rectangles, the dialog's size;
  // laid out, the size the template gives, which the window keeps close to
  // (the layout decides; the checks of a window as it shows compare).
  Size size;
  std::vector<ControlTemplate> controls;
};

// Notification codes of controls (the code a handler is registered for).
constexpr std::uint32_t BN_CLICKED = 0, CBN_SELCHANGE = 1, LBN_SELCHANGE = 1, LBN_DBLCLK = 2,
                        EN_KILLFOCUS = 0x200, EN_CHANGE = 0x300;

class Dialog;

// The push button of the dialogs: its text keeps a character's width of
// room on either side (the style alone leaves a long text a few pixels
// from the frame, and a row that is short of room squeezes it further).
class PushButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  QSize Padded(QSize size) const;
};

struct DataExchange {
  Dialog* dialog;
  bool saveAndValidate;
  bool failed = false;
};

class Dialog : public QDialog, public Wnd {
  Q_OBJECT

 public:
  explicit Dialog(const DialogTemplate& dialogTemplate, QWidget* parent = nullptr);
  ~Dialog() override;

  // Runs the dialog modally: IDOK, IDCANCEL or the EndDialog value; -1 when
  // this dialog's modal loop runs already.
  int DoModal();
  void EndDialog(int result);
  bool IsModalRunning() const { return running_; }

  virtual bool OnInitDialog();
  virtual void OnOK();      // UpdateData(true), then EndDialog(IDOK)
  virtual void OnCancel();  // EndDialog(IDCANCEL)
  virtual void DoDataExchange(DataExchange& dx) {}
  // Members -> controls (false) or controls -> members (true); false when a
  // value did not validate (the user was told).
  bool UpdateData(bool saveAndValidate = true);

  std::uint32_t TemplateId() const { return templateId_; }
  // The template's size in dialog units (0 x 0 when it gives none).
  Size TemplateSize() const { return templateSize_; }
  QWidget* GetDlgItem(std::uint32_t id) const;
  template <class T>
  T* Item(std::uint32_t id) const { return qobject_cast<T*>(GetDlgItem(id)); }
  // Registers a control that code created (replacing a placeholder of the
  // same id when there is one).
  void AddControl(std::uint32_t id, QWidget* control);
  // Puts a window (a page, a panel) into the area of a placeholder control.
  // In a laid-out dialog the placeholder holds it, and every window put
  // there: they take the whole area, which is as large as the largest of
  // them needs, so the dialog keeps its size whichever of them shows. In a
  // dialog placed by rectangles the window takes the placeholder's
  // rectangle. False when there is no control of that id.
  bool AttachToArea(std::uint32_t placeholderId, QWidget* window);
  // A control whose size policy code set to take spare room (after the
  // template was laid out) gets it, as do the group boxes around it.
  void TakeSpareRoom(std::uint32_t id);
  std::vector<std::uint32_t> ControlIds() const;
  // Where the template puts each of its controls (in the template's
  // order), kept for the checks of a window as it shows.
  struct Placement {
    QPointer<QWidget> control;
    // The group box the template puts it in: the innermost group open when
    // it comes, or by rectangles the smallest group box holding its own;
    // null: in no group.
    QPointer<QWidget> group;
    // One of the push buttons that end the template, fallen into the last
    // group because the template leaves it open to its end: with the group
    // ended they would form the button row.
    bool fellIn = false;
    Flow flow = Flow::Below;
    Rect rect;  // the template's rectangle in dialog units (empty when laid out)
  };
  const std::vector<Placement>& Placements() const { return placements_; }

  void SetDlgItemText(std::uint32_t id, const std::string& text);
  std::string GetDlgItemText(std::uint32_t id) const;
  void SetDlgItemInt(std::uint32_t id, int value);
  int GetDlgItemInt(std::uint32_t id, bool* ok = nullptr) const;
  void CheckDlgButton(std::uint32_t id, int state);
  int IsDlgButtonChecked(std::uint32_t id) const;
  void CheckRadioButton(std::uint32_t first, std::uint32_t last, std::uint32_t checked);
  void EnableItem(std::uint32_t id, bool enable);
  void ShowItem(std::uint32_t id, bool show);
  // What a click does: the button's handler, or OnOK / OnCancel for IDOK and
  // IDCANCEL.
  void ClickButton(std::uint32_t id);
  // Pixels of a rectangle in dialog units.
  Rect MapDialogRect(const Rect& r) const;
  // Whether the template placed the controls by rectangles.
  bool IsPlacedByRectangles() const { return absolute_; }
  // A dialog placed by rectangles asks for the template's size (or the
  // area its controls cover), so that a layout that holds it as a control
  // (a panel in a page) gives it room.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // Test hook: while installed, DoModal runs OnInitDialog and then the
  // handler instead of a modal loop; the result is the EndDialog value when
  // the handler ended the dialog, else the handler's answer.
  using ModalHandler = std::function<int(Dialog&)>;
  static ModalHandler SetModalHandler(ModalHandler handler);
  // Opens no smaller than KeepLeastSize says, and a laid-out dialog no
  // larger than its layout asks.
  void setVisible(bool visible) override;

 protected:
  // Handler of a control notification (BN_CLICKED, EN_CHANGE, ...).
  void OnControl(std::uint32_t id, std::uint32_t code, std::function<void()> handler);
  void Notify(std::uint32_t id, std::uint32_t code);
  void accept() override;
  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;
  // A dialog window keeps the least size its controls and its caption
  // need (KeepLeastSize) as they change.
  bool event(QEvent* event) override;
  // A dialog whose size is set by other rules (one the user resizes by its
  // own rules, one its owner sizes and places) clears this.
  bool keepLeastSize_ = true;

 private:
  void Build(const DialogTemplate& t);
  // A dialog window is never narrower or lower than its template (or than
  // its laid-out controls need), nor too narrow for its title bar to show
  // its caption whole: its least size follows both. A least size its own
  // code set is kept (and raised for the caption).
  void KeepLeastSize();
  QSize leastSet_{0, 0};  // the least size KeepLeastSize set last
  QSize ownLeast_{0, 0};  // the least size the dialog's code set (none: 0 x 0)
  void Connect(std::uint32_t id, QWidget* control);
  std::uint32_t templateId_;
  bool absolute_ = false;
  Size templateSize_;
  std::map<std::uint32_t, QWidget*> controls_;
  std::vector<std::uint32_t> order_;
  std::vector<Placement> placements_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::function<void()>> notify_;
  bool running_ = false;
  bool ended_ = false;
  int result_ = IDCANCEL;
};

// Pixels of a rectangle in dialog units of the window's font (a quarter of
// its average character width across, an eighth of its line height down).
Rect MapDialogRect(const QWidget& window, const Rect& r);
// A window that code builds after a template of the program without being
// a Dialog names its template: its id and size in dialog units, and the
// area (with its placeholder's rectangle) where code puts what grows with
// the data (rows of a list of panes): the window grows as much as the area
// outgrows its rectangle. The window's template: a Dialog's own, else the
// one named (id 0 when none). Like a Dialog, the window is then held at
// least as wide as its caption and its layout need.
void SetWindowTemplate(QWidget& window, std::uint32_t id, Size size, QWidget* area = nullptr, Rect areaRect = {});
// What the named area outgrew its rectangle by (0 x 0: none named).
QSize WindowTemplateGrowth(const QWidget& window);
std::uint32_t WindowTemplateId(const QWidget& window);
Size WindowTemplateSize(const QWidget& window);

// The layout (of the widget's parent, or one nested in it) that places
// the widget; null when none does.
QLayout* LayoutHolding(const QWidget* widget);

// Makes a one-line edit as wide as `characters` characters (digits, or
// capitals for a name; three at least), with the rest of its line left
// free: an edit for a short number does not stretch across its window.
void FitEditToCharacters(QLineEdit& edit, int characters);

// Data exchange between a member and a control.
void DDX_Text(DataExchange& dx, std::uint32_t id, std::string& value);
// "Please enter an integer." when the control holds no number: the control
// takes the keyboard with its text selected and the exchange fails.
void DDX_Text(DataExchange& dx, std::uint32_t id, int& value);
void DDX_Check(DataExchange& dx, std::uint32_t id, int& value);
// The range check of a number read from a control: outside min..max the
// user is told "Please enter an integer between MIN and MAX.", the
// control's text is selected and the exchange fails.
void DDV_MinMaxInt(DataExchange& dx, std::uint32_t id, int value, int min, int max);
// The radio buttons from firstId up to the next control that is not a radio
// button (template order): value is the index of the checked one, -1 none.
void DDX_Radio(DataExchange& dx, std::uint32_t firstId, int& value);
void DDX_CBIndex(DataExchange& dx, std::uint32_t id, int& value);
void DDX_CBString(DataExchange& dx, std::uint32_t id, std::string& value);
void DDX_LBIndex(DataExchange& dx, std::uint32_t id, int& value);

}  // namespace platform
