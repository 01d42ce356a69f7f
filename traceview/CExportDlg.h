// The "Export data" dialog (228) of the document's data export: the range
// (From and To pickers), binary or text output, a size limit in KB, to the
// screen or a file, and the data source's own settings panel. OK stores
// the choice in the source (From and To in store order). The source is the
// caller's. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/Dialog.h"
#include "trace/LevelItemId.h"

class CAnalyzerDoc;
class CExportDataSource;
class CTraceItemPicker;

class CExportDlg : public platform::Dialog {
 public:
  static constexpr std::uint32_t kTemplateId = 228;
  static constexpr std::uint32_t kFromAreaId = 2450;
  static constexpr std::uint32_t kToAreaId = 2460;
  static constexpr std::uint32_t kBinaryId = 1482;
  static constexpr std::uint32_t kTextId = 1483;
  static constexpr std::uint32_t kSizeCheckId = 1484;
  static constexpr std::uint32_t kSizeEditId = 1485;
  static constexpr std::uint32_t kToScreenId = 1486;
  static constexpr std::uint32_t kPanelAreaId = 1487;

  CExportDlg(QWidget* parent, CAnalyzerDoc* document);
  ~CExportDlg() override;
  void SetSource(CExportDataSource* source) { source_ = source; }

  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void OnOutputKind();
  void OnSizeCheck();
  void OnToScreen();
  void OnSizeEdited();

  CExportDataSource* source_ = nullptr;
  CAnalyzerDoc* document_;
  QWidget* panel_ = nullptr;
  std::unique_ptr<CTraceItemPicker> fromPicker_;
  std::unique_ptr<CTraceItemPicker> toPicker_;
};

class CTraceView;

// The document's data export after the dialog: to the screen (the data-block
// dialog) or to a file the user names, through the document's export writer.
void ExportDocumentData(CTraceView* view, CAnalyzerDoc& document, CExportDataSource& source);
