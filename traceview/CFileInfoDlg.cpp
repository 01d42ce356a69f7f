/*
 * Builds the information dialog and routes the commands of its page links to one installed
 * handler. A link passes from FollowLink, which strips the prefix, to OnAppCmd, which lets two
 * known commands through in lower case. The handler is shared by all page controls of the process,
 * so it must stay callable until it is replaced.
 */
#include "traceview/CFileInfoDlg.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include <QUrl>

#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/HtmlCtrl.h"
#include "platform/ui/QtSupport.h"

namespace {
// A function-local static is built on first use, so installing a handler does not depend on the
// order of static initialisation.
CFileInfoHtmlCtrl::LinkHandler& Handler() {
  static CFileInfoHtmlCtrl::LinkHandler handler;
  return handler;
}

std::string Lower(std::string text) {
  // Taking unsigned char keeps tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

// ---- CFileInfoHtmlCtrl ----

CFileInfoHtmlCtrl::LinkHandler CFileInfoHtmlCtrl::SetLinkHandler(LinkHandler handler) {
  // Returns the handler it replaces, so a caller can put it back later.
  return std::exchange(Handler(), std::move(handler));
}

CFileInfoHtmlCtrl::CFileInfoHtmlCtrl(QWidget* parent) : platform::CHtmlCtrl(parent) {}

void CFileInfoHtmlCtrl::FollowLink(const QUrl& url) {
  const std::string address = platform::FromQString(url.toString());
  if (Lower(address.substr(0, 4)) == "app:") OnAppCmd(address.substr(4));
}

void CFileInfoHtmlCtrl::OnAppCmd(const std::string& command) {
  const std::string name = Lower(command);
  if ((name == "recoptions_show" || name == "recoptions_apply") && Handler()) Handler()(name);
}

// ---- CFileInfoDlg ----

CFileInfoDlg::CFileInfoDlg(const std::string& caption, const std::string& infoText, QWidget* parent,
                           bool offerSaveAs)
    : CHtmlInfoDlg(parent) {
  this->caption = caption;
  title = caption;
  headerText = infoText;
  this->offerSaveAs = offerSaveAs;
  // The page control with the recording-options links, made before the
  // set-up so that the set-up uses it.
  control_ = new CFileInfoHtmlCtrl(this);
  html_ = control_;
}

// Carriage returns are dropped without ending the line start, so CR LF gives one break. Markup
// passes through unchanged.
std::string CFileInfoDlg::TextToHtml(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      out += "<BR>";
      lineStart = true;
      continue;
    }
    if (c == ' ' && lineStart) {
      out += "&nbsp;";
      continue;
    }
    lineStart = false;
    out += c;
  }
  return out;
}
