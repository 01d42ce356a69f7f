/*
 * Makes HTML pages from text, changes elements of them by id, and shows them in a text browser
 * widget or an information dialog. The element functions work on the page as a string and return a
 * changed copy, which the widget then shows. Loading a resource keeps its text in source_, shows
 * it and then calls OnDocumentComplete, where the placeholder control fills the page in. Clicked
 * links go to OnAppCommand or to OpenWebAddress instead of being followed. The dialog builds its
 * page when it opens and writes it to a temporary file, which Save As copies and which is removed
 * when the dialog ends.
 */
#include "platform/ui/HtmlCtrl.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>

#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/QtSupport.h"

namespace platform {

namespace {

// While this is empty, OpenWebAddress gives addresses to the desktop.
WebAddressHandler g_webHandler;

// Works in one pass over the input, so the ampersand of an entity just written is not escaped
// again. A carriage return with its line feed counts as one line break; either of them alone gives
// one too.
std::string Escape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += "<br>";
        break;
      case '\n': out += "<br>"; break;
      default: out += c;
    }
  }
  return out;
}

// The cast is needed because isalnum is undefined for negative values, which a plain char can have
// for bytes above 127.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// Accepts http and https addresses with a host; strict parsing refuses a malformed address instead
// of repairing it. True means that the address was handed on, not that a page opened.
bool OpenWebAddress(const std::string& address) {
  const QUrl url(ToQString(address), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) return false;
  if (g_webHandler) {
    g_webHandler(address);
  } else {
    QDesktopServices::openUrl(url);
  }
  return true;
}

// Gives back the previous handler, so that a caller can restore it later. An empty handler brings
// the desktop back.
WebAddressHandler SetWebAddressHandler(WebAddressHandler handler) {
  WebAddressHandler old = std::move(g_webHandler);
  g_webHandler = std::move(handler);
  return old;
}

namespace {

// The element with that id: where its start tag opens and ends, and where
// its end tag begins (counting nested elements of the same name); false
// when the page has no such element.
struct ElementSpan {
  std::size_t open = 0, startEnd = 0, close = 0;
  std::string tag;
};

// Looks for the id attribute as literal text in double quotes and takes the nearest opening
// bracket before it as the start tag. Example: a div whose start tag takes 12 characters holds a
// div with the text x. The inner start tag at 12 raises depth to 2, the end tag at 18 lowers it to
// 1, and the one at 24 makes it 0, so close is 24.
bool FindElement(const std::string& page, const std::string& id, ElementSpan& span) {
  const std::string key = "id=\"" + id + "\"";
  const std::size_t at = page.find(key);
  if (at == std::string::npos) return false;
  const std::size_t open = page.rfind('<', at);
  const std::size_t startEnd = page.find('>', at);
  if (open == std::string::npos || startEnd == std::string::npos) return false;
  std::size_t nameEnd = open + 1;
  while (nameEnd < page.size() && IsNameChar(page[nameEnd])) ++nameEnd;
  const std::string tag = page.substr(open + 1, nameEnd - open - 1);
  int depth = 1;
  std::size_t pos = startEnd + 1, close = std::string::npos;
  while (depth > 0) {
    const std::size_t nextOpen = page.find("<" + tag, pos);
    const std::size_t nextClose = page.find("</" + tag + ">", pos);
    // No end tag is left, so close stays npos and the element counts as not found.
    if (nextClose == std::string::npos) break;
    // The character after the name tells b from br. The index stays inside the page because an end
    // tag follows at nextClose.
    if (nextOpen != std::string::npos && nextOpen < nextClose && !IsNameChar(page[nextOpen + 1 + tag.size()])) {
      ++depth;
      pos = nextOpen + 1;
    } else if (--depth == 0) {
      close = nextClose;
    } else {
      pos = nextClose + 1;
    }
  }
  if (close == std::string::npos) return false;
  span = {open, startEnd, close, tag};
  return true;
}

}  // namespace

// The pairs are applied in order, each searching the page as the earlier ones left it, since every
// replacement moves the positions behind it. Inserted text cannot be taken for an id attribute,
// because its quotes are escaped. Ids that are not found are skipped.
std::string ReplaceElementTexts(const std::string& html,
                                const std::vector<std::pair<std::string, std::string>>& texts) {
  std::string page = html;
  for (const auto& [id, text] : texts) {
    ElementSpan span;
    if (!FindElement(page, id, span)) continue;
    page.replace(span.startEnd + 1, span.close - span.startEnd - 1, Escape(text));
  }
  return page;
}

// Replaces the whole element, tags included, with a fragment that goes in unescaped, so it must be
// finished HTML. A later pair can find an id that an earlier fragment brought in.
std::string ReplaceElementHtml(const std::string& html,
                               const std::vector<std::pair<std::string, std::string>>& fragments) {
  std::string page = html;
  for (const auto& [id, fragment] : fragments) {
    ElementSpan span;
    if (!FindElement(page, id, span)) continue;
    // The 3 counts the end tag's characters besides its name: two before it and one after. With
    // open 0, close 11 and the tag b, the length is 11 + 1 + 3 - 0 = 15, just past the end tag.
    page.replace(span.open, span.close + span.tag.size() + 3 - span.open, fragment);
  }
  return page;
}

// Returns the page unchanged when the id is not found. The css is inserted as it stands, so it
// must hold no double quote, which would end the attribute.
std::string AddElementStyle(const std::string& html, const std::string& id, const std::string& css) {
  ElementSpan span;
  if (!FindElement(html, id, span)) return html;
  std::string page = html;
  const std::string startTag = page.substr(span.open, span.startEnd - span.open);
  const std::size_t style = startTag.find("style=\"");
  if (style != std::string::npos) {
    // The 7 skips the attribute's name, equals sign and opening quote, so this finds the closing
    // quote. The new css goes in before it, where a later declaration overrides an earlier one of
    // the same property.
    const std::size_t end = startTag.find('"', style + 7);
    if (end != std::string::npos) {
      page.insert(span.open + end, "; " + css);
      return page;
    }
  }
  // Without a style attribute, a new one goes directly behind the tag name, before the id.
  page.insert(span.open + 1 + span.tag.size(), " style=\"" + css + "\"");
  return page;
}

CHtmlCtrl::CHtmlCtrl(QWidget* parent) : QTextBrowser(parent) {
  // Keeps the browser from loading a clicked link in place of the page; anchorClicked is still
  // emitted.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    const std::string address = FromQString(url.toString());
    // The prefix matches in either case and is cut off: app:recoptions_show calls OnAppCommand
    // with recoptions_show.
    if (address.size() >= 4 && QString::fromStdString(address.substr(0, 4)).toLower() == "app:") {
      OnAppCommand(address.substr(4));
    } else {
      OpenWebAddress(address);
    }
  });
}

bool CHtmlCtrl::CreateFromStatic(std::uint32_t id, Dialog* dialog) {
  if (dialog == nullptr || dialog->GetDlgItem(id) == nullptr) return false;
  dialog->AddControl(id, this);
  show();
  return true;
}

// When the resource cannot be opened, source_ and the page shown stay as they were. source_ must
// be set before OnDocumentComplete, which may build the page from it.
bool CHtmlCtrl::LoadFromResource(const std::string& name) {
  QFile file(":/html/" + ToQString(name));
  if (!file.open(QIODevice::ReadOnly)) return false;
  source_ = file.readAll().toStdString();
  ShowPage(source_);
  OnDocumentComplete();
  return true;
}

// Leaves source_ alone, so a page derived from it can be built again.
void CHtmlCtrl::ShowPage(const std::string& html) { setHtml(ToQString(html)); }

// Starts from source_ rather than from the page shown, so placeholders replaced earlier are found
// again. Texts go in before fragments, so an id inside a fragment is not filled from texts_.
void CPlaceholderHtmlCtrl::OnDocumentComplete() {
  ShowPage(ReplaceElementHtml(ReplaceElementTexts(source_, texts_), htmls_));
}

CAnchoredHtmlCtrl::CAnchoredHtmlCtrl(QWidget* parent) : CHtmlCtrl(parent) {
  setFrameShadow(QFrame::Sunken);
}

void CAnchoredHtmlCtrl::keyPressEvent(QKeyEvent* e) {
  const bool esc = e->key() == Qt::Key_Escape && forwardEsc;
  const bool enter = (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && forwardEnter;
  if ((esc || enter) && parentWidget() != nullptr) {
    // The dialog treats the key as its own.
    QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->text());
    // sendEvent delivers before it returns and takes no ownership, so the copy may live on the
    // stack. Returning afterwards keeps the browser from handling the key as well.
    QApplication::sendEvent(parentWidget(), &copy);
    return;
  }
  CHtmlCtrl::keyPressEvent(e);
}

// Sends the events straight to the widget under the centre, since sendEvent does no hit testing of
// its own. For a window of 400 by 200 the centre is (200, 100); a direct child at (150, 80) gets
// the click at (50, 20). The focus goes to the window, not to that child.
void SimulateClickAtCenter(QWidget* window) {
  if (window == nullptr) return;
  const QPointF centre(window->width() / 2.0, window->height() / 2.0);
  const QPointF global = window->mapToGlobal(centre);
  QWidget* target = window->childAt(centre.toPoint());
  if (target == nullptr) target = window;
  const QPointF local = target->mapFromGlobal(global);
  QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // The buttons argument is the state after the event, so a release names the left button but
  // reports none held.
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
  window->setFocus();
}

}  // namespace platform

// ---- CHtmlTextFragment ----

namespace {

// Leaves line feeds and blanks alone, because ToHtml treats them according to flags_. Quotes are
// escaped since the font face goes into an attribute.
std::string EscapeFragmentText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// With reset false the new text keeps the old formatting. The reset values are the ones for which
// ToHtml writes no tags.
void CHtmlTextFragment::SetText(std::string text, bool reset) {
  text_ = std::move(text);
  if (!reset) return;
  color_ = kNoColor;
  face_.clear();
  size_ = 0;
  style_ = 0;
  flags_ = 0;
}

std::string CHtmlTextFragment::ToHtml() const {
  std::string open, close;
  if (color_ != kNoColor || size_ != 0 || !face_.empty()) {
    open = "<FONT";
    char buffer[64];
    // The low byte is red and the third byte blue: 0x0000FF gives #FF0000.
    if (color_ != kNoColor) {
      std::snprintf(buffer, sizeof buffer, " color=\"#%02X%02X%02X\"", color_ & 0xFF, (color_ >> 8) & 0xFF,
                    (color_ >> 16) & 0xFF);
      open += buffer;
    }
    if (size_ != 0) {
      std::snprintf(buffer, sizeof buffer, " size=\"%d\"", size_);
      open += buffer;
    }
    if (!face_.empty()) open += " face=\"" + EscapeFragmentText(face_) + "\"";
    open += ">";
    close = "</FONT>";
  }
  // Bit i of style_ selects tag i. End tags are put in front of close, so they nest in reverse:
  // style 3 opens b then i, and closes i then b.
  static const char* const kTags[] = {"b", "i", "u", "tt"};
  for (int i = 0; i < 4; ++i)
    if (style_ & (1 << i)) {
      open += std::string("<") + kTags[i] + ">";
      close = std::string("</") + kTags[i] + ">" + close;
    }
  // The text is escaped first, so that what it holds stays text.
  const std::string escaped = EscapeFragmentText(text_);
  std::string body;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c == '\n' && (flags_ & kLineFeeds)) {
      body += "<BR>";
      // Blanks directly after a line feed become non-breaking, as HTML would otherwise collapse
      // them. kIndent has no effect without kLineFeeds, nor on blanks at the very start of the
      // text.
      if (flags_ & kIndent) {
        while (i + 1 < escaped.size() && escaped[i + 1] == ' ') {
          body += "&nbsp;";
          ++i;
        }
      }
    } else if (c == ' ' && (flags_ & kBlanks)) {
      body += "&nbsp;";
    } else {
      body += c;
    }
  }
  // With kOpen the end tags are left out, so the formatting carries on into whatever follows.
  return open + body + ((flags_ & kOpen) ? std::string() : close);
}

// TextWithLink compares against this string character by character, so text that is to show the
// link must contain exactly this.
const char kRecordingOptionsLink[] =
    "<a href=\"app:recoptions_show\"><b>Open Recording Options in a dialog</b></a>";

namespace {

// Dropping carriage returns leaves one line feed, and so one break, for each Windows line end.
std::string TextFragment(const std::string& text) {
  std::string plain;
  for (char c : text)
    if (c != '\r') plain += c;
  return CHtmlTextFragment(plain, CHtmlTextFragment::kNoColor, 0, "", 0,
                           CHtmlTextFragment::kLineFeeds | CHtmlTextFragment::kIndent)
      .ToHtml();
}

// The text as HTML; its last line that is the recording-options link and
// nothing else (the summary's own, which the file information carries
// after the options) becomes the link; every other copy stays text.
std::string TextWithLink(const std::string& text) {
  const std::string link = kRecordingOptionsLink;
  // Searches backwards from the end. The test for 0 is needed because at - 1 would wrap round to
  // npos and start the search at the end again, without ever finishing.
  for (std::size_t at = text.rfind(link); at != std::string::npos; at = at == 0 ? std::string::npos : text.rfind(link, at - 1)) {
    const std::size_t end = at + link.size();
    const bool lineStart = at == 0 || text[at - 1] == '\n';
    const bool lineEnd = end == text.size() || text[end] == '\n' || (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n');
    // The text before and after is escaped separately, so the link is the one part that goes in as
    // HTML.
    if (lineStart && lineEnd) return TextFragment(text.substr(0, at)) + link + TextFragment(text.substr(end));
  }
  return TextFragment(text);
}

std::string EscapeTitle(const std::string& text) { return CHtmlTextFragment(text).ToHtml(); }

}  // namespace

// Title, header and footer are plain text and get escaped; tableHtml is inserted as it stands. The
// link is recognised in the header, not in the footer.
std::string BuildInfoPage(const std::string& title, const std::string& header, const std::string& footer,
                          const std::string& tableHtml) {
  std::string page = "<html><head><meta charset=\"utf-8\"><title>" + EscapeTitle(title) + "</title></head><body><h2>" +
                     EscapeTitle(title) + "</h2>" + TextWithLink(header) + tableHtml;
  if (!footer.empty()) page += TextFragment(footer);
  return page + "</body></html>";
}

// ---- CHtmlInfoDlg ----

namespace {

platform::DialogTemplate HtmlInfoTemplate() {
  platform::DialogTemplate t;
  t.id = CHtmlInfoDlg::kTemplateId;
  // OnInitDialog maps the same 433 by 301 again for the opening size, so the two must change
  // together.
  t.size = {433, 301};
  t.controls = {{CHtmlInfoDlg::kPageId, platform::ControlKind::Placeholder, "Static", {}},
                {CHtmlInfoDlg::kSaveAsId, platform::ControlKind::Button, "&Save As...", {}},
                {platform::IDOK, platform::ControlKind::DefButton, "&Close", {}}};
  return t;
}

// The private folder of page files: the report pages' folder, made with
// mode 0700 and used only when it is a real folder of this user.
std::string PageFileFolder() {
  const std::string runtime = platform::RuntimeFolder();
  if (runtime.empty()) return {};
  // The name is appended directly, so the runtime folder's path has to end with a slash.
  const std::string folder = runtime + "reports";
  // A folder that exists already is no failure here; the checks below decide whether it is used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
  // test.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
  // Narrows an existing folder that gives rights to group or others, such as mode 0755, to 0700.
  if ((st.st_mode & 0077) != 0) ::chmod(folder.c_str(), 0700);
  return folder + "/";
}

// Writes the page to a new file of that folder (mkstemp: mode 0600, a name
// nobody can foresee); its path, or empty (and no file) after a failure,
// whose message it gives: the file could not be made, or not written.
std::string WritePageFile(const std::string& page, const char** failure) {
  *failure = "Unable to create temporary file";
  const std::string folder = PageFileFolder();
  if (folder.empty()) return {};
  const std::string extension = ".html";
  std::string name = folder + "VarnelXXXXXX" + extension;
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  // mkstemps writes the chosen name over the six X in place, hence the writable, null-terminated
  // buffer. It needs the suffix length, 5 for .html, to find them.
  const int fd = ::mkstemps(buffer.data(), static_cast<int>(extension.size()));
  if (fd < 0) return {};
  *failure = "Unable to save report";
  name = buffer.data();
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < page.size()) {
    // write may take fewer bytes than offered, so done advances by what was taken and the loop
    // offers the rest. An interrupted call is repeated; a result of zero counts as failure, which
    // keeps the loop from running forever.
    const ssize_t n = ::write(fd, page.data() + done, page.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  // close can report a write error that was delayed until then, so its result counts too.
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(name.c_str());
    return {};
  }
  return name;
}

}  // namespace

CHtmlInfoDlg::CHtmlInfoDlg(QWidget* parent) : platform::Dialog(HtmlInfoTemplate(), parent) {
  OnControl(kSaveAsId, platform::BN_CLICKED, [this] { OnSaveAs(); });
}

CHtmlInfoDlg::~CHtmlInfoDlg() {
  // A dialog that never ended (destroyed with its parent) leaves no file.
  if (!pageFile_.empty()) ::unlink(pageFile_.c_str());
}

// Reads the public fields as they are at that moment, so they must be set before the dialog opens.
// Without a table that part stays empty.
std::string CHtmlInfoDlg::BuildPage() const {
  return BuildInfoPage(title, headerText, footerText, table_ ? table_->WriteHtml() : std::string());
}

bool CHtmlInfoDlg::OnInitDialog() {
  // A dialog opened a second time uses the same control again.
  if (html_ == nullptr) html_ = new platform::CHtmlCtrl(this);
  platform::Dialog::OnInitDialog();
  html_->CreateFromStatic(kPageId, this);
  setMinimumSize(640, 300);
  // It opens at its resource's size (433 by 301 dialog units), within the
  // screen's free area; the user may shrink it to the minimum above.
  const platform::Rect opening = MapDialogRect({0, 0, 433, 301});
  QSize size(opening.Width(), opening.Height());
  if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size() - QSize(16, 48));
  // The minimum is applied last and wins over the screen: with 600 pixels free the width is first
  // cut to 584, then raised to 640.
  resize(size.expandedTo(minimumSize()));
  ShowItem(kSaveAsId, offerSaveAs);
  page_ = BuildPage();
  // Must come before the new file is written, since pageFile_ holds a single path and would lose
  // the old one.
  RemovePageFile();
  const char* failure = nullptr;
  pageFile_ = WritePageFile(page_, &failure);
  if (pageFile_.empty()) {
    // Without its file the page is not shown, and "Save As..." has nothing
    // to copy.
    platform::MessageBox(failure, platform::MB_OK | platform::MB_ICONERROR);
    page_.clear();
  } else {
    // The page is shown once its file is complete, so what the user sees is what Save As copies.
    html_->ShowPage(page_);
  }
  setWindowTitle(platform::ToQString(caption));
  return true;
}

void CHtmlInfoDlg::OnOK() {
  platform::Dialog::OnOK();
  RemovePageFile();
}

void CHtmlInfoDlg::OnCancel() {
  platform::Dialog::OnCancel();
  RemovePageFile();
}

// The path is cleared once the file is gone, also when something else had deleted it already.
// After a failure it is kept, so the destructor tries once more. An empty path makes further calls
// do nothing.
void CHtmlInfoDlg::RemovePageFile() {
  if (pageFile_.empty()) return;
  if (::unlink(pageFile_.c_str()) != 0 && errno != ENOENT) {
    platform::MessageBox("Unable to delete temporary file", platform::MB_OK);
    return;
  }
  pageFile_.clear();
}

void CHtmlInfoDlg::OnSaveAs() {
  platform::FileDialogRequest request;
  request.open = false;
  request.fileName = caption;
  request.defaultExtension = "htm";
  request.filter = "Html files (*.htm)|*.htm||";
  request.overwritePrompt = true;
  const std::vector<std::string> paths = platform::RunFileDialog(request);
  // An empty list means that no file was chosen; an empty pageFile_ means that there is no page to
  // copy.
  if (paths.empty() || pageFile_.empty()) return;
  try {
    // The page file is copied as it was written.
    std::ifstream in(pageFile_, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string copy((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Checked before the target is touched: a page file that could not be read must not replace an
    // existing file with an empty or partial copy.
    if (in.bad() || !in.is_open())
      throw platform::FileException(platform::FileException::fileNotFound, pageFile_, errno);
    platform::ReplaceFileAtomically(paths.front(), copy.data(), copy.size());
  } catch (const platform::FileException& e) {
    // The user would otherwise take the copy for saved.
    platform::MessageBox(e.what(), platform::MB_ICONERROR);
  }
}
