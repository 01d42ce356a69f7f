// The File Information dialog of a trace: a resizable page of the
// document's information text (an HTML fragment whose line feeds become
// line breaks), "&Save As..." to keep the page as a file and "&Close". Its
// page control follows the page's two "app:" links, which ask the main
// frame to show the recording options stored with the trace or to make
// them current. User-interface thread.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/HtmlCtrl.h"

// The page control of the dialog.
class CFileInfoHtmlCtrl : public platform::CHtmlCtrl {
  Q_OBJECT

 public:
  // Who handles the recording-options links: called with "recoptions_show"
  // or "recoptions_apply" (the main frame installs it).
  using LinkHandler = std::function<void(const std::string& command)>;
  static LinkHandler SetLinkHandler(LinkHandler handler);

  explicit CFileInfoHtmlCtrl(QWidget* parent = nullptr);

  // Follows a link of the page: "app:" commands go to OnAppCmd; the page
  // has no other links to follow.
  void FollowLink(const QUrl& url);
  // The command of an "app:" link (compared without regard to case).
  virtual void OnAppCmd(const std::string& command);
  void OnAppCommand(const std::string& command) override { OnAppCmd(command); }
};

// The information dialog over the document's information text, with the
// recording-options links of its page control.
class CFileInfoDlg : public CHtmlInfoDlg {
  Q_OBJECT

 public:
  // The dialog over an information text; the caption titles both the window
  // and the page and names the saved file.
  CFileInfoDlg(const std::string& caption, const std::string& infoText, QWidget* parent = nullptr,
               bool offerSaveAs = true);

  CFileInfoHtmlCtrl* GetPageControl() const { return control_; }

  // The text's HTML form: line feeds become "<BR>", blanks that open a line
  // "&nbsp;".
  static std::string TextToHtml(const std::string& text);

 private:
  CFileInfoHtmlCtrl* control_ = nullptr;
};
