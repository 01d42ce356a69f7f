#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "documents/CReport.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/HtmlCtrl.h"
#include "platform/ui/QtSupport.h"
#include "traceview/CFileInfoDlg.h"
#include "tools/testsupport/TestFolder.h"

namespace {

const char kInfo[] =
    "File name: trace.usb\r\n"
    "  Packets: 12\r\n"
    "Recording Options :\r\n"
    "<a href=\"app:recoptions_show\"><b>Open Recording Options in a dialog</b></a>\r\n";

TEST(CFileInfoDlgTest, TextBecomesAPageWithLineBreaksAndIndents) {
  EXPECT_EQ(CFileInfoDlg::TextToHtml("a\r\n  b c\n\nd"), "a<BR>&nbsp;&nbsp;b c<BR><BR>d");
  CFileInfoDlg dialog("File Information", kInfo);
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.windowTitle().toStdString(), "File Information");
  const std::string& page = dialog.GetPage();
  EXPECT_NE(page.find("<title>File Information</title>"), std::string::npos);
  EXPECT_NE(page.find("File name: trace.usb<BR>&nbsp;&nbsp;Packets: 12<BR>"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"app:recoptions_show\">"), std::string::npos);
  EXPECT_NE(dialog.GetPageControl()->toPlainText().toStdString().find("Packets: 12"), std::string::npos);
  EXPECT_EQ(dialog.GetDlgItem(CFileInfoDlg::kPageId), dialog.GetPageControl());
  EXPECT_EQ(dialog.GetDlgItemText(1), "&Close");
  EXPECT_FALSE(dialog.GetDlgItem(CFileInfoDlg::kSaveAsId)->isHidden());

  CFileInfoDlg plain("File Information", kInfo, nullptr, false);
  plain.OnInitDialog();
  EXPECT_TRUE(plain.GetDlgItem(CFileInfoDlg::kSaveAsId)->isHidden());
}

TEST(CFileInfoDlgTest, PageFollowsOnlyTheRecordingOptionsLinks) {
  std::vector<std::string> asked;
  auto previous = CFileInfoHtmlCtrl::SetLinkHandler([&](const std::string& command) { asked.push_back(command); });
  CFileInfoHtmlCtrl control;
  control.FollowLink(QUrl("app:recoptions_show"));
  control.FollowLink(QUrl("APP:RecOptions_Apply"));
  control.FollowLink(QUrl("app:something_else"));
  control.FollowLink(QUrl("https://example.com/"));
  EXPECT_EQ(asked, (std::vector<std::string>{"recoptions_show", "recoptions_apply"}));
  CFileInfoHtmlCtrl::SetLinkHandler(previous);
}

// A report table goes between the header and the footer text; the page is
// a private file while the dialog runs and is gone once it is closed.
TEST(CFileInfoDlgTest, ATableBetweenTheTextsAndAPrivatePageFile) {
  auto table = std::make_unique<CReportTable>(2, 0, "Counts", 0, -1, 1);
  auto* row = new CReportRow;
  row->AddCell(new CReportCell("cell-a", 0, nullptr, 0));
  row->AddCell(new CReportCell(7, nullptr, 0));
  table->AddRow(row);
  CHtmlInfoDlg dialog;
  dialog.caption = dialog.title = "Counts";
  dialog.headerText = "Above";
  dialog.footerText = "Below";
  dialog.SetTable(std::move(table));
  dialog.OnInitDialog();
  const std::string& page = dialog.GetPage();
  const std::size_t above = page.find("Above"), cell = page.find("cell-a"), below = page.find("Below");
  ASSERT_NE(cell, std::string::npos);
  EXPECT_LT(above, cell);
  EXPECT_LT(cell, below);
  const std::string file = dialog.GetPageFile();
  ASSERT_FALSE(file.empty());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(file);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), page);
  dialog.ClickButton(1);  // "&Close"
  EXPECT_TRUE(dialog.GetPageFile().empty());
  EXPECT_NE(::stat(file.c_str(), &st), 0);
}

// A page file that was made but could not be written is reported as a
// save failure, and none is left behind.
TEST(CFileInfoDlgTest, APageFileThatCannotBeWrittenIsReported) {
  platform::RecordingMessageBoxes boxes;
  CHtmlInfoDlg dialog;
  dialog.caption = dialog.title = "Counts";
  dialog.headerText = std::string(8192, 'x');
  // Files of this process may not grow past 64 bytes while the page is
  // written (the write fails instead of raising a signal).
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 64;
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  dialog.OnInitDialog();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Unable to save report"});
  EXPECT_TRUE(dialog.GetPageFile().empty());
  EXPECT_TRUE(dialog.GetPage().empty());
}

TEST(CFileInfoDlgTest, SaveAsWritesThePage) {
  testsupport::TestFolder tmp;
  const std::string folder = tmp.path();
  const std::string path = folder + "/info.htm";
  platform::FileDialogRequest seen;
  auto previous = platform::SetFileDialogHandler([&](platform::FileDialogRequest& request) {
    seen = request;
    return std::vector<std::string>{path};
  });
  CFileInfoDlg dialog("File Information", kInfo);
  dialog.OnInitDialog();
  dialog.ClickButton(CFileInfoDlg::kSaveAsId);
  EXPECT_FALSE(seen.open);
  EXPECT_EQ(seen.fileName, "File Information");
  EXPECT_EQ(seen.defaultExtension, "htm");
  EXPECT_EQ(seen.filter, "Html files (*.htm)|*.htm||");
  EXPECT_TRUE(seen.overwritePrompt);
  std::ifstream in(path);
  std::stringstream saved;
  saved << in.rdbuf();
  EXPECT_EQ(saved.str(), dialog.GetPage());
  platform::SetFileDialogHandler(previous);
}

// A copy that cannot be written is reported with the file error's text.
TEST(CFileInfoDlgTest, ASaveThatFailsIsReported) {
  testsupport::TestFolder tmp;
  const std::string path = tmp.path() + "/missing folder/info.htm";
  auto previous = platform::SetFileDialogHandler(
      [&](platform::FileDialogRequest&) { return std::vector<std::string>{path}; });
  platform::RecordingMessageBoxes boxes;
  CFileInfoDlg dialog("File Information", kInfo);
  dialog.OnInitDialog();
  dialog.ClickButton(CFileInfoDlg::kSaveAsId);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_NE(boxes.Texts()[0].find(path), std::string::npos) << boxes.Texts()[0];
  platform::SetFileDialogHandler(previous);
}

}  // namespace

namespace {

// Text of a trace (a comment, a name) stays text: only the summary's own
// link, a line of its own, becomes a link.
TEST(CFileInfoDlgTest, OnlyTheSummarysOwnLinkIsALink) {
  const std::string comment =
      "Comment: <a href=\"app:recoptions_apply\">x</a> & <img src=\"http://example.com/i.png\">\r\n";
  const std::string page = BuildInfoPage("File Information", comment + kInfo, "");
  EXPECT_EQ(page.find("<a href=\"app:recoptions_apply\""), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_NE(page.find("&lt;a href=&quot;app:recoptions_apply&quot;&gt;x&lt;/a&gt; &amp;"), std::string::npos);
  EXPECT_NE(page.find(std::string("<BR>") + kRecordingOptionsLink + "<BR>"), std::string::npos);
  // The file information goes on after the summary: its link line is
  // still the link; a copy inside a line stays text, and of two link lines
  // only the last is a link.
  const std::string link = kRecordingOptionsLink;
  const std::string followed = BuildInfoPage("t", link + "\r\nmore", "");
  EXPECT_NE(followed.find(link + "<BR>more"), std::string::npos);
  EXPECT_EQ(BuildInfoPage("t", "x " + link + "\r\n", "").find(link), std::string::npos);
  const std::string twice = BuildInfoPage("t", link + "\r\n" + link + "\r\n", "");
  EXPECT_EQ(twice.find(link), twice.rfind(link));
  EXPECT_NE(twice.find("&lt;a href"), std::string::npos);
  EXPECT_NE(BuildInfoPage("t", "a", "\n  b").find("a<BR>&nbsp;&nbsp;b</body>"), std::string::npos);
}

}  // namespace
