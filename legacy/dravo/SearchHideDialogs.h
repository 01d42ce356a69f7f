// Search and hide dialogs of the older trace view: the data pattern entry
// ("Search for Data Pattern"), the address and endpoint selection, for a
// search ("Search for Address & Endpoint") or for hiding ("Hide Address &
// Endpoint"), the error kinds of the next-error search ("Search for the next
// error") and the data lengths of a search ("Search for Data Length"). Each
// fills a search definition that the view then runs or applies.
// User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "legacy/CScrutanelDoc.h"
#include "legacy/CSearchOptions.h"
#include "legacy/LegacyDisplayOptions.h"
#include "platform/ui/Dialog.h"

namespace legacy {

// Up to ten bytes of a typed pattern, most significant digit first: each
// byte skips what is not a hexadecimal digit and takes one or two digits.
std::vector<std::uint8_t> ParseDataPattern(const std::string& text);

class CDataPatternDlg : public platform::Dialog {
  Q_OBJECT

 public:
  CDataPatternDlg(CSearchOptions* search, std::vector<std::uint8_t>* pattern, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  CSearchOptions* search_;
  std::vector<std::uint8_t>* pattern_;
};

class CAddrEndpDlg : public platform::Dialog {
  Q_OBJECT

 public:
  // hide: the hiding dialog (243), else the search (216). hidden: the
  // device entries already hidden (for the "HIDDEN" marks), or none.
  CAddrEndpDlg(bool hide, CScrutanelDoc* doc, CSearchOptions* search, const std::vector<std::uint16_t>* hidden,
               QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;
  // The device entries chosen on OK.
  std::vector<std::uint16_t> chosen;

 private:
  bool hide_;
  CScrutanelDoc* doc_;
  CSearchOptions* search_;
  const std::vector<std::uint16_t>* hidden_;
};

// The error kinds of the next-error search (the program-wide search
// definition's error selection) and the end-of-frame thresholds EOF1 and
// EOF2 of the display options. The thresholds and the error kinds that
// only the document's error analysis finds can be edited once that
// analysis has run (doc null: never).
class CNextErrorDlg : public platform::Dialog {
  Q_OBJECT

 public:
  // The check box of each error kind, in the order of the definition.
  static constexpr std::uint32_t kErrorBoxes[err::kCount] = {1097, 1099, 1290, 1291, 1327, 1294, 1296,
                                                             1297, 1298, 1299, 1416, 1295, 1292};
  static constexpr std::uint32_t kEof1 = 1300, kEof2 = 1301;
  static constexpr std::uint32_t kEof1Label = 1302, kEof2Label = 1303;  // this dialog's own labels

  CNextErrorDlg(CSearchOptions* search, LegacyDisplayOptions* options, CScrutanelDoc* doc, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;
  // True after OK when EOF1 or EOF2 changed (the document was asked for a
  // new error analysis).
  bool eofChanged = false;

 private:
  // The number in an edit, within 0..high; false (with the message shown
  // and the edit focused) when it is none or outside.
  bool ReadNumber(std::uint32_t id, int high, int& value);
  CSearchOptions* search_;
  LegacyDisplayOptions* options_;
  CScrutanelDoc* doc_;
  int eof1AtOpening_ = 0, eof2AtOpening_ = 0;
};

// The data lengths seen in the trace, in the data-length format of the
// display options; OK makes the search look for the selected ones.
class CDataLengthDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kList = 1171;
  static constexpr std::uint32_t kInAllPackets = 1170;  // the radios beside it are hidden
  CDataLengthDlg(CScrutanelDoc* doc, CSearchOptions* search, const LegacyDisplayOptions& options,
                 QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  CScrutanelDoc* doc_;
  CSearchOptions* search_;
  int lengthFormat_;
};

}  // namespace legacy
