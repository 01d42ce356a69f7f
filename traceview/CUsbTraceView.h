// The view of a USB trace or generator document: the trace view with the
// USB commands added. Quick hiding of SOFs, chirps and NAKs, the Go to
// family of the Search menu (by PID, bus condition, On-The-Go host,
// channel, error, data length, address and endpoint, split hub and port)
// with Find Next repeating the last direct scan, the decoding commands and
// the USB commands of the cells' context menus. It hands its rows the USB
// document (CUsbRowDocument) and answers what USB rows ask of their view
// (CUsbRowHost). User-interface thread.
//
// The work is split by role: CUsbTraceView.cpp (the class, rows, the
// command table, cell and decoding commands), CUsbTraceView_hiding.cpp
// (quick hiding), CUsbTraceView_goto.cpp (go-to commands and find next),
// CUsbTraceView_document.cpp (the document as the rows read it).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "traceview/CTraceView.h"
#include "traceview/CUsbRowHost.h"

class CEndpointSelector;
class CRequestDecodeDlg;
class CSearchableThing;
class CUsbDisplayOptions;
class CUsbTraceData;
struct ExportDataSettings;
class UsbTraceRowDocument;

class QPrinter;
namespace platform {
class PrintProgress;
}

class CUsbTraceView : public CTraceView, public CUsbRowHost {
  Q_OBJECT

 public:
  // Packet type codes of the USB layer's per-packet table.
  static constexpr std::uint8_t kTypeNotTyped = 255;
  static constexpr std::uint8_t kTypeSof = 5;
  static constexpr std::uint8_t kTypeKeepAlive = 151;
  static constexpr std::uint8_t kTypeSe0 = 135;
  static constexpr std::uint8_t kTypeChirpK = 128;
  static constexpr std::uint8_t kTypeChirpJ = 129;
  static constexpr std::uint8_t kTypeReset = 199;

  // The kinds of the "&More..." go-to dialogs.
  enum class MoreDialog { kDataLength, kAddrEndp, kHubPort };
  // The criteria page of a "&More..." dialog (dialog 272 "Find..."): it
  // adds its criterion to the options and answers true on OK. The find
  // dialogs of the search install it; until then the commands do nothing.
  using MoreDialogHandler = std::function<bool(CUsbTraceView& view, MoreDialog kind, int level, CSearchOptions& options)>;
  static MoreDialogHandler SetMoreDialogHandler(MoreDialogHandler handler);
  // The "Find..." dialog of Search > "&Find..." (the search dialogs install
  // it): answers true when the user started a search.
  using FindDialogHandler = std::function<bool(CUsbTraceView& view, CSearchOptions& options)>;
  static FindDialogHandler SetFindDialogHandler(FindDialogHandler handler);
  int ShowFindDialog(CSearchOptions& options) override;
  // The endpoint selector of "Compare Endpoint Data" (the search dialogs
  // install their address/endpoint page; without it the dialog lists the
  // endpoints plainly).
  using EndpointSelectorFactory = std::function<std::unique_ptr<CEndpointSelector>(CUsbTraceView& view, int level)>;
  static EndpointSelectorFactory SetEndpointSelectorFactory(EndpointSelectorFactory factory);
  // The "Hide devices" popup (the hiding dialogs install it).
  using HideDevicesHandler = std::function<void(CUsbTraceView& view)>;
  static HideDevicesHandler SetHideDevicesHandler(HideDevicesHandler handler);
  static HideDevicesHandler& HideDevicesPopup();
  bool HasFindDialog() const override;

  explicit CUsbTraceView(QWidget* parent = nullptr);
  ~CUsbTraceView() override;

  // The USB layer of the document (null for other documents).
  CUsbTraceData* GetUsbFile();
  // Whether the USB layer's packet type table has typed the packets.
  bool IsTypeTableReady();
  CUsbDisplayOptions* GetUsbDisplayOptions();

  // ---- quick hiding (CUsbTraceView_hiding.cpp) ----
  void OnHideSofs();
  void OnHideChirps();
  void OnHideNaks();
  // The quick passes over the packet type table (state 0 shown, 1 hidden,
  // 2 SOFs of empty frames hidden).
  void QuickHideSofs(int state);
  // Walks the typed packets in order for a quick hiding (refused with its
  // message while the packets are not typed), then rebuilds the rows and
  // keeps the current packet in view; false when refused.
  bool QuickHidingPass(const char* refused, const char* unfinished,
                       const std::function<void(LevelItemId, std::uint8_t)>& visit);
  void QuickHideChirps(bool on);
  void ApplyNakHiding(bool on);
  // Replaces the hide-devices criteria (id 2) by the new one (taken over).
  void ApplyHideDevices(CSearchableThing* criterion);
  // After the document's hiding pass: the SOF and chirp hiding again.
  void ReapplyQuickHiding();
  // A hiding pass ended before the packet types were known: the quick
  // hiding follows once the transaction level is built.
  void DeferQuickHiding() { quickHidingDeferred_ = true; }

  // ---- go to and find next (CUsbTraceView_goto.cpp) ----
  void OnGoToPid(std::uint32_t command);
  void GoToTypeCode(std::uint32_t command);
  void OnGoToAnyError();
  void OnGoToBusCondition(std::uint32_t command);
  void OnGoToOtgHost(std::uint32_t command);
  void OnGoToChannel(std::uint32_t command);
  void OnGoToError(std::uint32_t command);
  void OnGoToDataLength(std::uint32_t command);
  void SearchDataLength(std::int32_t length);
  void OnMoreDataLength();
  void OnGoToAddrEndp(std::uint32_t command);
  void SearchAddrEndp(std::uint32_t packed);
  void OnMoreAddrEndp();
  void OnGoToHubPort(std::uint32_t command);
  void SearchHubPort(std::uint32_t packed);
  void OnMoreHubPort();
  void FindNext() override;
  // Find Next (F3): the last direct scan again, or the base repetition.
  void RepeatFind();
  void OnUpdateRepeatFind(platform::CmdUI& ui);
  // The next or previous SETUP packet from the current item (the request
  // dialog's buttons); its index, or -1.
  std::int32_t FindRequest(int direction);

  // ---- decoding ----
  // Copies the new-request-scripts option (of the main frame's default
  // options when fromMainFrame, else of this view's) into the program's
  // request decoding switch.
  void ApplyRequestScriptSwitch(bool fromMainFrame);
  // The decoding commands of the context menus (request and endpoint
  // decoders, the association commands, the most recent mapping); false
  // for other ids (CUsbTraceView_requests.cpp).
  bool OnDecodeCommand(std::uint32_t id);
  // Opens (or refreshes) the request-decode window for a packet.
  void OpenRequestDecode(std::int64_t packet, int commandId, bool endpointMode, std::uint8_t tokenPid);
  CRequestDecodeDlg* GetRequestDecodeDlg() const { return requestDlg_; }
  // The next (1) or previous (0) request packet from packet; -1 when none.
  std::int64_t FindAdjacentRequest(std::int64_t packet, int direction);
  // The association sheet over the document's decoder associations, on the
  // request page (requestsFirst) or the endpoint page; a confirmed sheet
  // is kept as the most recent decodings, and a change rebuilds the levels.
  void EditDecodingAssociations(bool requestsFirst);
  // Stores the document's decoder associations with the trace and as the
  // most recent decodings; a file error is shown.
  void SaveDecodings();

  // ---- state for tests ----
  bool IsRepeatTypeGoTo() const { return repeatTypeGoTo_; }
  bool IsRepeatAnyError() const { return repeatAnyError_; }
  std::uint32_t GetRepeatCommand() const { return repeatCommand_; }
  bool IsPatternMatchPending() const { return patternMatchPending_; }
  void SetPatternMatchPending(bool on) { patternMatchPending_ = on; }

 public:  // CTraceView
  CTraceRowDocument* GetRowDocument() override;
  bool OnCellCommand(std::uint32_t id) override;
  // While PrintRows runs: rows lay out in the printer's extent and break
  // pages (a new page with its header) when a line no longer fits.
  bool IsPrinting() override { return printJob_ != nullptr; }
  platform::Size GetPrintExtent() override;
  void BreakPrintPage(platform::Dc& dc, int lineHeight, platform::Point& position) override;
  CTraceLine* GetNextRow(const CTraceLine* row) override;

 protected:
  // The level-built message of the document also brings deferred quick
  // hiding.
  platform::LRESULT WindowProc(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) override;

 public:  // CUsbRowHost
  LevelItemId GetMatchItem() override;
  int GetMatchStart() override;
  int GetMatchLength() override;
  void SetMatchFlag(LevelItemId item) override;
  void AppendRequestDecodeMenu(QMenu& menu, int requestType, const UsbDecodeKey& key) override;
  void AppendEndpointDecodeMenu(QMenu& menu, int token, const UsbDecodeKey& key) override;
  const CUsbRequestDefinition* FindRequestDefinition(const std::uint8_t* setup, int address, int flag) override;
  const CDecoderAssociationSet* GetDecoderAssociations() override;
  const void* GetScriptOwner() override;

 public:  // exports (CUsbTraceView_export.cpp)
  // Writes the shown rows from first to the last leaf of last as text in the
  // layout of the screen. Throws platform::FileException when the file
  // cannot be created.
  void ExportRange(const std::string& path, LevelItemId first, LevelItemId last);
  // Prints the shown rows from first to the last leaf of last, breaking
  // pages below a header line; a preview stops at the end of its one page.
  // With a progress window: each page begun shows there, and the print
  // stops (between rows, or at a page break within a row) once the user
  // cancelled it or the trace closed (the progress is then cancelled).
  // Returns the number of pages begun.
  int PrintRows(QPrinter& printer, LevelItemId first, LevelItemId last, bool preview,
                platform::PrintProgress* progress = nullptr);
  // Prints first..last into a PDF file, as File > Print does on a machine
  // without a printer. Returns the number of pages; throws FileException
  // naming path when the file could not be written (the old file stays).
  int PrintToPdf(const std::string& path, LevelItemId first, LevelItemId last);
  // The header line of a printed page.
  std::string PrintPageHeaderText(LevelItemId first, LevelItemId last, int page);
  // "&Data..." of File > Export: the settings preset from the first row,
  // then ExportData from its item.
  void OnExportData();
  // The export settings from a row: address, endpoint and direction of a
  // token packet, the OTG host; defaults otherwise.
  void PresetDataExport(ExportDataSettings& settings, CTraceLine* row);
  // The "Export Data" dialog, the range from item, then the data of the
  // range to the screen or a file.
  void ExportData(ExportDataSettings& settings, LevelItemId item);
  // The range a data export proposes (the export takes transfers only):
  // from and to where they are transfers, else the shown transfer that
  // holds them or lies nearest inside the range (from the first transfer
  // at or after from to the last at or before to); unchanged without shown
  // transfers.
  void ProposeTransferRange(LevelItemId& from, LevelItemId& to);
  // The header lines of a data export of the range first..last.
  std::string DataExportHeader(const ExportDataSettings& settings, LevelItemId first, LevelItemId last);

 private:
  void RegisterUsbCommands();
  // The text and CSV exports of a range of rows (CUsbTraceView_export.cpp).
  void RegisterExportCommands();
  void OnExportText();
  void OnExportCsv();
  void OnFilePrint();
  void OnFilePrintPreview();
  // The view's current item taken down to its first packet; kNoItem when
  // there is none.
  LevelItemId CurrentPacket();
  // Goes to an item, making it visible first when the search options let
  // hidden items match.
  void ShowFound(LevelItemId item);
  // The document's hiding pass with the view's criteria, then the current
  // item again.
  void ReapplyAllHiding();
  // Rebuilds the levels of transactions, split transactions and transfers.
  void RebuildLevels();
  // "This function not available until ..." when the trace needs
  // transaction decoding that has not completed; true then.
  bool DecodingNotReady();
  // The search options reset (keeping the direction), the thing added, the
  // view's search step run.
  void CriterionSearch(CSearchableThing* thing);
  // The installed "&More..." dialog; false without one or on Cancel.
  bool RunMoreDialog(MoreDialog kind, int level, CSearchOptions& options);
  // The cell commands with a body of their own.
  void ShowRawBits();
  // "Co&mpare Endpoint Data...".
  void OnCompareEndpointData();
  void ChangeTransferType(int type);
  // "Switch to Host ID A/B": the trace starts with the other device as host.
  void SwitchOtgHost();
  void ViewTransferDataBlock();
  void SetExpandIsochLengths(int value);

 private:  // state
  std::unique_ptr<UsbTraceRowDocument> rowDocument_;
  CAnalyzerDoc* rowDocumentOf_ = nullptr;  // the document rowDocument_ was made for
  bool userCommand_ = false;
  bool quickHidingDeferred_ = false;
  bool repeatTypeGoTo_ = false;
  bool repeatAnyError_ = false;
  std::uint32_t repeatCommand_ = 255;
  bool patternMatchPending_ = false;
  class RequestDecodeLink;
  std::shared_ptr<RequestDecodeLink> requestLink_;  // shared: its type is complete only in _requests.cpp
  CRequestDecodeDlg* requestDlg_ = nullptr;
  std::uint8_t menuTokenPid_ = 0;  // the token of the last endpoint decode menu
  // The rows' forms of the request definitions they named (by definition).
  std::map<const void*, std::unique_ptr<CUsbRequestDefinition>> rowDefinitions_;
  const void* rowDefinitionsOf_ = nullptr;  // the manager they come from
  struct PrintJob;
  PrintJob* printJob_ = nullptr;  // the running print (PrintRows)
  // Whether the running print stops here (cancelled, or its trace closed);
  // handles the pending events now and then.
  bool PrintStops(PrintJob& job);
};

// Makes the USB trace view's quick hiding the USB documents' hook at the end
// of their hiding pass.
void InstallUsbQuickHidingHook();
