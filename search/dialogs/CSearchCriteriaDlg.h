// The base of every search and hiding criteria dialog: a list of named
// entries beside an area where the page of the selected entry shows. Each
// page is again a criteria dialog, so the dialogs form a tree; check marks
// of the entries follow whether their pages have something selected, and OK
// asks the pages of the active entries to write their searchable things
// into the search options of the root. Also the two list boxes the dialogs
// use (greyed entries; check boxes) and the base of the list pages.
// User-interface thread, inside modal dialogs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QListWidget>
#include <QPointer>

#include "platform/ui/Dialog.h"

class CAnalyzerDoc;
class CSearchOptions;
class CTraceView;
class CSearchCriteriaDlg;
struct SearchTraceContents;

// Bit 31 of an entry's flags and of a list entry's data: the entry is
// enabled (selectable).
constexpr std::uint32_t kSearchItemEnabled = 0x80000000u;

// One entry of a criteria dialog's list; the page is not owned by it.
struct SearchEventItem {
  std::string name;
  std::uint32_t flags = 0;  // low bits: index or trace level; bit 31 enabled
  CSearchCriteriaDlg* page = nullptr;
};

// A list whose entries carry a value in bits 0-30 of their data and the
// enabled state in bit 31. Disabled entries are grey and never selected;
// with several selections allowed, a click toggles an entry, Shift+click
// toggles the enabled entries between the clicked and the current one
// too, Shift+Up/Down toggle the neighbour, and Ctrl+A selects every enabled
// entry or, when they all are selected, deselects them.
class CCustomListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit CCustomListBox(bool multipleSelection, QWidget* parent = nullptr);
  // Adds an entry (enabled).
  int AddString(const std::string& text);
  std::uint32_t GetData(int index) const;   // bits 0-30
  void SetData(int index, std::uint32_t value);  // keeps bit 31
  void SetEnabled(int index, bool enabled);
  bool IsEnabled(int index) const;
  int CountEnabled() const;
  // Sets the whole item data (value and enabled bit).
  void SetItemState(int index, std::uint32_t data);
  bool IsMultiple() const { return multiple_; }
  // What a click on the entry does (tests and mouse): shift toggles the
  // enabled entries strictly between it and the current one first.
  void ClickEntry(int index, bool shift);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool multiple_;
};

// The check list of event groups.
class CEventCheckList : public QListWidget {
  Q_OBJECT

 public:
  explicit CEventCheckList(QWidget* parent = nullptr);
  bool GetCheck(int index) const;
  void SetCheck(int index, bool check);
};

class CSearchCriteriaDlg : public platform::Dialog {
  Q_OBJECT

 public:
  enum ListKind { kPlainList = 0, kCustomList = 1, kCheckList = 2 };

  CSearchCriteriaDlg(const platform::DialogTemplate& dialogTemplate, QWidget* parent, int listKind = kPlainList,
                     int listId = -1, int listPlaceholderId = -1, int pagePlaceholderId = -1);
  ~CSearchCriteriaDlg() override;

  // Appends an entry (before the window is initialised).
  void AddItem(const std::string& name, std::uint32_t flags, CSearchCriteriaDlg* page);
  int GetItemCount() const { return static_cast<int>(items_.size()); }
  SearchEventItem& GetItem(int index) { return *items_[static_cast<std::size_t>(index)]; }

  bool OnInitDialog() override;

  virtual CSearchCriteriaDlg* GetOwnerDlg();
  virtual CSearchCriteriaDlg* GetRootDlg();
  virtual void AttachPage(QWidget* parent, CSearchCriteriaDlg* page, int cookie, int placeholderId);
  // Makes this dialog a child window of parent and initialises it.
  virtual void CreatePage(QWidget* parent);
  virtual void SetItemCheck(int index, bool check);
  virtual void ApplyListFont();
  virtual void OnPageChanged(int cookie, bool hasSelection);
  virtual bool PageHasSelection(int index);
  virtual bool HasSelection();
  virtual void ClearPage(int index);
  virtual void ClearSelection();
  virtual void ApplyToOptions();
  virtual void Refresh();
  virtual void OnListSelChange();
  // The string of the search options that remembers this list's last
  // choice; null when the list remembers none.
  virtual std::string* GetRememberedName() { return nullptr; }
  virtual std::string GetPageName(const CSearchCriteriaDlg* page);
  virtual int FindPageIndex(const CSearchCriteriaDlg* page);
  virtual std::int64_t GetPageFlags(const CSearchCriteriaDlg* page);
  virtual CSearchOptions* GetSearchOptions();
  virtual CTraceView* GetView();
  virtual CAnalyzerDoc* GetDocument();
  // What the trace holds (null without a document); forwarded to the root.
  virtual const SearchTraceContents* GetTraceContents();
  // Whether the active pages' input can be applied; a page that refuses
  // has told the user why.
  virtual bool CheckInput();

  void SetItemState(int index, std::uint32_t flags);
  void ShowOnlyPage(int index);
  bool IsItemActive(int index) const;
  bool IsCreated() const { return created_; }
  int GetOwnerCookie() const { return cookie_; }
  QListWidget* GetList() const { return list_; }
  int GetListRows() const { return listRows_; }
  // The selected entry of a single-selection list (-1 none; a disabled
  // entry counts as none).
  int GetCurrentEntry() const;

 protected:
  void CreateList();
  void SetCreated() { created_ = true; }
  void SetListRows(int rows) { listRows_ = rows; }
  // Places a page's window over the area of the control id.
  void PlaceOverDlgItem(QWidget* window, std::uint32_t controlId);
  int ListKindOf() const { return listKind_; }

 private:
  std::vector<std::unique_ptr<SearchEventItem>> items_;
  std::vector<QPointer<CSearchCriteriaDlg>> attached_;  // pages placed in this dialog
  QListWidget* list_ = nullptr;
  int listKind_;
  int listId_;
  int listPlaceholderId_;
  int pagePlaceholderId_;
  int listRows_ = 0;
  CSearchCriteriaDlg* owner_ = nullptr;
  int cookie_ = -1;
  bool created_ = false;
  bool inSelChange_ = false;
};

// The base of the list pages: a multi-selection CCustomListBox bound to the
// template's list control, and a caption text (control 2747 of template 271).
class CSearchEventListDlg : public CSearchCriteriaDlg {
  Q_OBJECT

 public:
  CSearchEventListDlg(const platform::DialogTemplate& dialogTemplate, std::uint32_t listId, QWidget* parent = nullptr);
  bool HasSelection() override;
  void ClearSelection() override;
  // The first entry whose value is value, -1 when none.
  int FindIndexByData(std::uint32_t value) const;
  CCustomListBox& List() const { return *custom_; }
  // The values of the selected entries, in list order.
  std::vector<std::uint32_t> SelectedValues() const;
  // Selects the first entry with that value (nothing when none matches).
  void SelectByData(std::uint32_t value);

 protected:
  // Tells the owner whether anything is selected.
  virtual void NotifyOwnerOfSelection();

 private:
  CCustomListBox* custom_;
};
