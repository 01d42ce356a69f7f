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
CFileInfoHtmlCtrl::LinkHandler& Handler() {
  static CFileInfoHtmlCtrl::LinkHandler handler;
  return handler;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

platform::DialogTemplate FileInfoTemplate(const std::string& caption) {
  platform::DialogTemplate t;
  t.id = CFileInfoDlg::kTemplateId;
  t.caption = caption;
  t.controls = {{CFileInfoDlg::kPageId, platform::ControlKind::Placeholder, "Static", {}},
                {CFileInfoDlg::kSaveAsId, platform::ControlKind::Button, "&Save As...", {}},
                {platform::IDOK, platform::ControlKind::DefButton, "&Close", {}}};
  return t;
}
}  // namespace

// ---- CFileInfoHtmlCtrl ----

CFileInfoHtmlCtrl::LinkHandler CFileInfoHtmlCtrl::SetLinkHandler(LinkHandler handler) {
  return std::exchange(Handler(), std::move(handler));
}

CFileInfoHtmlCtrl::CFileInfoHtmlCtrl(QWidget* parent) : QTextBrowser(parent) {
  setOpenLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, &CFileInfoHtmlCtrl::FollowLink);
}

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
    : platform::Dialog(FileInfoTemplate(caption), parent),
      caption_(caption),
      infoText_(infoText),
      offerSaveAs_(offerSaveAs) {
  // The page control takes the placeholder's place before the set-up fills
  // it.
  control_ = new CFileInfoHtmlCtrl(this);
  AddControl(kPageId, control_);
  OnControl(kSaveAsId, platform::BN_CLICKED, [this] { OnSaveAs(); });
}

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

bool CFileInfoDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  setMinimumSize(640, 300);
  ShowItem(kSaveAsId, offerSaveAs_);
  page_ = BuildInfoPage(caption_, infoText_, std::string());
  control_->setHtml(platform::ToQString(page_));
  setWindowTitle(platform::ToQString(caption_));
  return true;
}

void CFileInfoDlg::OnSaveAs() {
  platform::FileDialogRequest request;
  request.open = false;
  request.fileName = caption_;
  request.defaultExtension = "htm";
  request.filter = "Html files (*.htm)|*.htm||";
  request.overwritePrompt = true;
  const std::vector<std::string> paths = platform::RunFileDialog(request);
  if (paths.empty()) return;
  try {
    platform::ReplaceFileAtomically(paths.front(), page_.data(), page_.size());
  } catch (const platform::FileException& e) {
    // The user would otherwise take the copy for saved.
    platform::MessageBox(e.what(), platform::MB_ICONERROR);
  }
}
