// The older program's report dialogs: "Error Summary" (the thirteen error
// lists of the document's error scan, stepped through and jumped to, and
// saved as a report) and "File Information" (the prepared text, saved as
// it is). Saved text files get CR LF line ends. User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "legacy/CScrutanelDoc.h"
#include "platform/ui/Dialog.h"

class QPrinter;

namespace legacy {

class CErrorSummaryDlg : public platform::Dialog {
  Q_OBJECT

 public:
  // goTo: the trace view goes to a packet.
  CErrorSummaryDlg(QWidget* parent, std::function<void(std::int64_t)> goTo, const ErrorSummary& errors,
                   bool twoChannels, std::uint32_t firstSecondary, std::string fileName);
  bool OnInitDialog() override;
  // A spin step of a row (0..12): the index moves and the view follows.
  void OnSpin(int row, int step);
  // A click on a row's packet button.
  void OnPacketClicked(int row);
  // Writes the error report; false (with the message shown) on a file error.
  bool SaveReport(const std::string& path);
  int Index(int row) const { return index_[static_cast<std::size_t>(row)]; }

 private:
  void ShowRow(int row);
  void OnSaveAs();
  // The label and button columns as wide as the widest position and packet
  // number these lists show; what lies right of them moves along.
  void WidenColumnsForTheLists();
  std::function<void(std::int64_t)> goTo_;
  const ErrorSummary& errors_;
  bool twoChannels_;
  std::uint32_t firstSecondary_;
  std::string fileName_;
  std::array<int, 13> index_{};
};

class CFileInfoDlg : public platform::Dialog {
  Q_OBJECT

 public:
  CFileInfoDlg(QWidget* parent, std::string text);
  bool OnInitDialog() override;
  bool SaveReport(const std::string& path);

 private:
  std::string text_;
};

// The report text window ("Transaction Report", or the caption given):
// the text in Courier 10 and "&Save As..." to a text file.
class CReportTextWnd : public platform::Dialog {
  Q_OBJECT

 public:
  explicit CReportTextWnd(QWidget* parent, std::string caption = "Transaction Report");
  bool OnInitDialog() override;
  // Writes the text whole; false (with the message shown) on a file error.
  bool SaveReport(const std::string& path);
  std::string text;

 private:
  std::string caption_;
};

// "Transaction Summary": the summary text in a read-only edit (1275);
// "&Print" (1006) asks for a printer and prints the edit's visible area on
// one page.
class CTransactionSummaryDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kSummary = 1275, kPrint = 1006;
  CTransactionSummaryDlg(QWidget* parent, std::string text);
  bool OnInitDialog() override;
  // Runs the print dialog and prints; false when it was cancelled or the
  // printer could not be started.
  bool Print();
  // Test hook: stands in for the print dialog (false: Cancel); returns the
  // runner it replaces.
  using PrintDialogRunner = std::function<bool(QPrinter&)>;
  static PrintDialogRunner SetPrintDialogRunner(PrintDialogRunner runner);

 private:
  std::string text_;
};

// Text with every lone LF turned into CR LF.
std::string WithCrLf(const std::string& text);

}  // namespace legacy
