// Search and hide dialogs of the older trace view: the data pattern entry
// ("Search for Data Pattern") and the address and endpoint selection, for
// a search ("Search for Address & Endpoint") or for hiding ("Hide Address &
// Endpoint"). Each fills a search definition that the view then runs or
// applies. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "legacy/CScrutanelDoc.h"
#include "legacy/CSearchOptions.h"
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

}  // namespace legacy
