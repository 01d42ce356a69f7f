// "Compare Endpoint Data": the user picks one OUT and one IN endpoint of
// the same device address among the trace's endpoints and the order of
// comparison, and whether the results go to a file. OK is accepted only for
// such a pair. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/Dialog.h"

class CAnalyzerDoc;
class CTraceView;
class QListWidget;
class QWidget;

// The endpoint selector the dialog embeds: the search dialogs' address
// and endpoint page (items as above); the dialog creates its page as its
// own child and reads the selection on OK.
class CEndpointSelector {
 public:
  virtual ~CEndpointSelector() = default;
  virtual QWidget* CreatePage(QWidget* parent) = 0;
  virtual int GetSelectedItems() const = 0;
  virtual std::uint32_t GetFirstSelection() const = 0;
  virtual std::uint32_t GetSecondSelection() const = 0;
};

class CCompareEndpointsDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplateId = 14915;
  static constexpr std::uint32_t kSelectorId = 2748, kSaveId = 15413, kOutFirstId = 15415, kInFirstId = 15416;

  // endpoints: the packed endpoint items the selector offers (bits 0-7
  // address, 8-12 endpoint, 13-15 kind: 2 OUT, 3 IN, others control).
  CCompareEndpointsDlg(QWidget* parent, CEndpointSelector& selector, CTraceView* view, int level);
  // Without the search dialogs: a plain list of the given endpoints.
  CCompareEndpointsDlg(QWidget* parent, std::vector<std::uint32_t> endpoints, CTraceView* view, int level);
  ~CCompareEndpointsDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;

  std::uint32_t GetFirstItem() const { return first_; }
  std::uint32_t GetSecondItem() const { return second_; }
  bool IsInFirst() const { return inFirst_; }
  bool IsSaveChosen() const { return save_; }
  int GetLevel() const { return level_; }
  CAnalyzerDoc* GetDocument() const;
  // The plain list (null with a selector page).
  QListWidget* Selector() const { return list_; }
  QWidget* SelectorPage() const { return page_; }

  // The endpoint's line in the selector.
  static QString EndpointText(std::uint32_t item);

 private:
  std::unique_ptr<CEndpointSelector> ownSelector_;
  CEndpointSelector* selector_;
  CTraceView* view_;
  int level_;
  QListWidget* list_ = nullptr;
  QWidget* page_ = nullptr;
  std::uint32_t first_ = 0x8000;
  std::uint32_t second_ = 0x8000;
  bool inFirst_ = false;
  bool save_ = false;
};
