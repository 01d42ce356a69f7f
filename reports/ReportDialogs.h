// The small dialogs of the reports: the text input dialog (one line or
// several), the textual report with its "Save As...", and the question
// the event finders ask about a hidden item. User-interface thread.
#pragma once

#include <memory>
#include <string>

#include <QFont>

#include "platform/ui/Dialog.h"

class CTextInputDlg : public platform::Dialog {
 public:
  static constexpr std::uint32_t kSingleLineTemplate = 204;
  static constexpr std::uint32_t kMultiLineTemplate = 1036;
  static constexpr std::uint32_t kEditId = 1108;

  // templateId -1: 1036 when multiLine, else 204.
  CTextInputDlg(int maximumLength, QWidget* parent, bool multiLine, int templateId = -1);
  bool OnInitDialog() override;
  void DoDataExchange(platform::DataExchange& dx) override;

  std::string text;
  std::string caption;
  int maximumLength;

 protected:
  // In the several-line form Enter confirms the dialog and Ctrl+Enter
  // breaks the line, as the note under the text says.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateOk();
};

class CTextReportDlg : public platform::Dialog {
 public:
  static constexpr std::uint32_t kTemplateId = 226;
  static constexpr std::uint32_t kEditId = 1350;
  static constexpr std::uint32_t kSaveAsId = 1190;

  CTextReportDlg(QWidget* parent, std::string title, std::string text);
  bool OnInitDialog() override;
  void OnSaveAs();
  // Writes the text with CR LF line ends; false (after the message) when the
  // file cannot be written.
  bool SaveTo(const std::string& path);
  // The report font's pixel height for a screen of that height.
  static int FontHeightFor(int screenHeight) { return screenHeight == 480 || screenHeight == 600 ? 14 : 16; }

 private:
  std::string title_;
  std::string text_;
};

// The "Navigation Mode Selection" dialog (2059) as the finders' question.
class CNavModeDlg : public platform::Dialog {
 public:
  static constexpr std::uint32_t kTemplateId = 2059;
  static constexpr std::uint32_t kSkipId = 2780;
  static constexpr std::uint32_t kUnhideId = 2781;
  static constexpr std::uint32_t kDoNotAskId = 2782;
  explicit CNavModeDlg(QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override {}  // OK is the only way out
  int mode = 0;
  bool doNotAskAgain = false;
};
void InstallNavModeQuestion();
