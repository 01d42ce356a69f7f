// Property sheets: a tabbed dialog of pages, each page a dialog built from
// its template. OK validates and applies every page that was shown; Cancel
// leaves them. The sheet opens as large as its largest page asks, up to
// what the screen holds (and no larger than 1280 x 800); a page that does
// not fit scrolls. A sheet may add push buttons of its own in a row above
// OK and Cancel, and an Apply button beside them. User-interface thread.
#pragma once

#include <string>
#include <vector>

#include <QPointer>

#include "platform/ui/Dialog.h"

class QTabWidget;

namespace platform {

class PropertyPage : public Dialog {
  Q_OBJECT

 public:
  explicit PropertyPage(const DialogTemplate& dialogTemplate);
  // The page becomes the shown one (first time: OnInitDialog runs before).
  virtual bool OnSetActive() { return true; }
  // The page is left: false keeps it (UpdateData(true) by default).
  virtual bool OnKillActive() { return UpdateData(true); }
  // OK of the sheet, after every shown page validated.
  void OnOK() override {}
  void OnCancel() override {}
  bool Initialized() const { return initialized_; }

 private:
  friend class PropertySheet;
  bool initialized_ = false;
};

class PropertySheet : public Dialog {
  Q_OBJECT

 public:
  explicit PropertySheet(const std::string& caption, QWidget* parent = nullptr, int startPage = 0);
  ~PropertySheet() override;  // gives the pages back to their owners
  void AddPage(PropertyPage* page);  // the sheet does not own the page
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  PropertyPage* GetPage(int index) const;
  int GetActiveIndex() const;
  // Shows the page; false when there is none of that index or the page
  // shown now refuses to be left (OnKillActive).
  bool SetActivePage(int index);

  bool OnInitDialog() override;
  void OnOK() override;
  void setVisible(bool visible) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  // A push button of the sheet's own: its command id and text; one at the
  // left end of its row stands apart from the others, which keep to the
  // right.
  struct SheetButton {
    std::uint32_t id;
    std::string text;
    bool atLeft = false;
  };
  // The buttons in a row of their own between the pages and OK and Cancel,
  // in the order given; a click notifies the button's id (the handler that
  // OnControl registered for it, else the command).
  std::vector<PushButton*> AddButtonRow(const std::vector<SheetButton>& buttons);
  // An Apply button (the given id and text) beside OK and Cancel.
  QPushButton* AddApplyButton(std::uint32_t id, const std::string& text);
  // The classic sheet's two rows at its right: OK, Cancel, Apply and Help
  // stood in four slots of one width and moved down a row with Help
  // hidden: OK keeps its slot, Cancel takes Help's, and Apply (when the
  // sheet added one) stands half its width left of its own slot. The
  // sheet's three buttons, in the order given, fill the row they left: the
  // first in OK's slot, the last in Help's, the middle one between them one
  // button height from each. Instead of AddButtonRow.
  std::vector<PushButton*> AddClassicButtonRows(const std::vector<SheetButton>& buttons);

 private:
  void Activate(int index);
  QTabWidget* tabs_;
  std::vector<PropertyPage*> pages_;
  std::vector<QPointer<PropertyPage>> guards_;
  int startPage_;
  int current_ = -1;
};

}  // namespace platform
