// HTML views inside dialogs (QTextBrowser): a page loaded from the
// program's resources by name, element texts put in by id (the page is
// regenerated with each element's content replaced by the escaped text),
// and links of the "app:" scheme handed to the control's link operation.
// Other addresses open with the desktop only when they are http or https.
// User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QTextBrowser>

#include "platform/ui/Dialog.h"

namespace platform {

// Opens an http or https address with the desktop's browser; false (and
// nothing opened) for any other scheme. Tests install a handler.
bool OpenWebAddress(const std::string& address);
using WebAddressHandler = std::function<void(const std::string&)>;
WebAddressHandler SetWebAddressHandler(WebAddressHandler handler);

// The page with the content of every element whose id is listed replaced
// by its text (escaped; "\r\n" and "\n" become line breaks); ids the page
// does not have are skipped.
std::string ReplaceElementTexts(const std::string& html,
                                const std::vector<std::pair<std::string, std::string>>& texts);

// The page with every element whose id is listed replaced whole (start
// tag to end tag) by its fragment, which is the program's own HTML; ids the
// page does not have are skipped.
std::string ReplaceElementHtml(const std::string& html,
                               const std::vector<std::pair<std::string, std::string>>& fragments);

// The page with the style declarations (the program's own CSS) added to
// the element of that id, after any it has (so that they win); the page
// unchanged when it has no such element.
std::string AddElementStyle(const std::string& html, const std::string& id, const std::string& css);

class CHtmlCtrl : public QTextBrowser {
 public:
  explicit CHtmlCtrl(QWidget* parent = nullptr);
  // Takes the place of the dialog's static control of that id (same place,
  // same id); false when there is none.
  bool CreateFromStatic(std::uint32_t id, Dialog* dialog);
  // Loads a page of the program's HTML resources by name; false when there
  // is no such page.
  bool LoadFromResource(const std::string& name);
  const std::string& PageSource() const { return source_; }
  // Shows the page (after the element texts were applied).
  virtual void ShowPage(const std::string& html);
  // An "app:" link: the text after the scheme.
  virtual void OnAppCommand(const std::string& command) {}

 protected:
  virtual void OnDocumentComplete() {}
  std::string source_;
};

// An HTML control with element texts (and whole elements of the program's
// own HTML) put in when the page is complete: the texts first, then the
// elements.
class CPlaceholderHtmlCtrl : public CHtmlCtrl {
 public:
  using CHtmlCtrl::CHtmlCtrl;
  void AddText(const std::string& id, const std::string& text) { texts_.emplace_back(id, text); }
  void AddHtml(const std::string& id, const std::string& html) { htmls_.emplace_back(id, html); }
  const std::vector<std::pair<std::string, std::string>>& Texts() const { return texts_; }

 protected:
  void OnDocumentComplete() override;
  std::vector<std::pair<std::string, std::string>> texts_;
  std::vector<std::pair<std::string, std::string>> htmls_;
};

// An HTML control that resizable dialogs anchor like any other window and
// that passes Enter and Esc to its dialog.
class CAnchoredHtmlCtrl : public CHtmlCtrl {
 public:
  explicit CAnchoredHtmlCtrl(QWidget* parent = nullptr);
  bool forwardEnter = true;
  bool forwardEsc = true;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

// Gives an embedded view the keyboard focus by clicking its centre.
void SimulateClickAtCenter(QWidget* window);

}  // namespace platform

// A piece of text with a font, colour and style, as HTML for a page. The
// text is escaped; attribute values are quoted.
class CHtmlTextFragment {
 public:
  enum Flags : std::uint8_t { kBlanks = 1, kLineFeeds = 2, kOpen = 4, kIndent = 8 };
  enum Style { kBold = 1, kItalic = 2, kUnderline = 4, kTeletype = 8 };
  static constexpr std::uint32_t kNoColor = 0xFFFFFFFFu;

  explicit CHtmlTextFragment(std::string text = {}, std::uint32_t color = kNoColor, int size = 0,
                             std::string face = {}, int style = 0, std::uint8_t flags = 0)
      : text_(std::move(text)), color_(color), size_(size), face_(std::move(face)), style_(style), flags_(flags) {}
  void SetText(std::string text, bool reset);
  std::string ToHtml() const;

 private:
  std::string text_;
  std::uint32_t color_;
  int size_;
  std::string face_;
  int style_;
  std::uint8_t flags_;
};

// The page of an information dialog: the title, the header text and the
// footer text (each escaped; line feeds become line breaks and the blanks
// that indent a line stay). The recording-options link that the recording
// options' summary ends with is put in as the program's own HTML, outside
// the escaped text, so that no text of a trace can add a link of its own.
// A table's HTML (the program's own) goes between the header and the footer.
std::string BuildInfoPage(const std::string& title, const std::string& header, const std::string& footer,
                          const std::string& tableHtml = {});
// The link line of the summary that BuildInfoPage keeps as HTML.
extern const char kRecordingOptionsLink[];

// A resizable dialog (406) that shows one generated page: the title, the
// header text, a report table when one is set and the footer text (see
// BuildInfoPage), with "&Save As..." when offered and "&Close". Its creator
// sets the texts and the table before DoModal; a subclass may make its own
// HTML control before the set-up, otherwise a plain one is made. The page
// is written to a private temporary file (mode 0600) that "Save As..."
// copies and that goes when the dialog ends. User-interface thread.
class CHtmlInfoDlg : public platform::Dialog {
 public:
  static constexpr std::uint32_t kTemplateId = 406;
  static constexpr std::uint32_t kPageId = 2904;
  static constexpr std::uint32_t kSaveAsId = 2905;

  explicit CHtmlInfoDlg(QWidget* parent = nullptr);
  ~CHtmlInfoDlg() override;
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  // The table between the header and the footer text, which the dialog
  // takes over: a report table, or any type whose `WriteHtml() const` gives
  // its HTML. A null table removes it.
  template <class Table>
  void SetTable(std::unique_ptr<Table> table) {
    struct Holder : InfoTable {
      explicit Holder(std::unique_ptr<Table> t) : held(std::move(t)) {}
      std::string WriteHtml() const override { return held->WriteHtml(); }
      std::unique_ptr<Table> held;
    };
    table_.reset(table ? new Holder(std::move(table)) : nullptr);
  }
  bool HasTable() const { return table_ != nullptr; }

  std::string caption;    // the window caption and the saved file's name
  std::string title;      // the page title
  std::string headerText;
  std::string footerText;
  bool offerSaveAs = false;

  // The page as shown and as "Save As" writes it.
  const std::string& GetPage() const { return page_; }
  // The temporary page file; empty when there is none.
  const std::string& GetPageFile() const { return pageFile_; }
  platform::CHtmlCtrl* GetHtmlControl() const { return html_; }

 protected:
  // Builds the page from the texts and the table (the one page builder,
  // BuildInfoPage).
  virtual std::string BuildPage() const;
  void OnSaveAs();
  // Removes the page file: "Unable to delete temporary file" when it stays.
  void RemovePageFile();
  // Made by a subclass before the set-up, else by the set-up.
  platform::CHtmlCtrl* html_ = nullptr;

 private:
  struct InfoTable {
    virtual ~InfoTable() = default;
    virtual std::string WriteHtml() const = 0;
  };
  std::unique_ptr<InfoTable> table_;
  std::string page_;
  std::string pageFile_;
};
