// The older program's MDI child frame: a splitter with the trace view of
// one document and the narrow generator tools column, the display options
// of that view (copied from the program's defaults when the frame is made),
// the commands that change them directly (zoom, wrap, channel hiding), and
// the title with the window number. Several frames may show one document.
// User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>

#include "legacy/CScrutanelDoc.h"
#include "legacy/CSearchOptions.h"
#include "documents/RecFileInfo.h"
#include "legacy/view/ViewDisplayOptions.h"

class QSplitter;

namespace legacy {

class CScrutanelView;
class CSearchSheet;
class CPacketViewLine;
class CUsbRequestDlg;

// The program's one search definition and what the searches remember
// beside it (the searched channel, the frame search's last answers).
struct GlobalSearchState {
  CSearchOptions definition;
  int searchSecondary = 0;
  int frameNumber = 0;
  int frameChoice = 1303;
};
GlobalSearchState& GlobalSearch();

// The external user data text of a packet: nibbles taken from the high
// half of each byte first; mode 0 hexadecimal, else the four input bits.
std::string ExternalDataText(const std::uint8_t* bytes, int nibbles, int mode);
// The raw bits dialog's title for a packet row.
std::string RawBitsTitle(std::int64_t packet, int pidNibble, bool busCondition);

// The "Not enough memory" dialog: true for "Proceed" (or closing), false
// for "Abort". Tests replace the runner.
bool RunNotEnoughMemoryDlg(const std::string& text, QWidget* parent);
void SetNotEnoughMemoryRunner(std::function<bool(const std::string&)> runner);

// The memory a document needs to show transactions and/or transfers.
std::uint64_t DecodedLevelsMemoryNeed(std::uint32_t packets, bool transactions, bool transfers);
// The "Not enough memory" text; available is the physical memory free.
std::string NotEnoughMemoryText(bool transactions, bool transfers, std::uint64_t need, std::uint64_t available);

class CChildFrame : public QMainWindow {
  Q_OBJECT

 public:
  CChildFrame(std::shared_ptr<CScrutanelDoc> doc, const ViewDisplayOptions& defaults, QWidget* parent = nullptr);
  ~CChildFrame() override;

  CScrutanelDoc* Document() const { return doc_.get(); }
  const std::shared_ptr<CScrutanelDoc>& SharedDocument() const { return doc_; }
  CScrutanelView* View() const { return view_; }
  ViewDisplayOptions& DisplayOptions() { return options_; }
  QSplitter* Splitter() const { return splitter_; }
  // 3: both columns, fixed (the document is in memory); 2: the tools column hidden.
  int SplitterMode() const { return splitterMode_; }
  // The frame's number among the frames of its document (0 when alone).
  int WindowNumber() const { return windowNumber_; }

  // Takes new display options: the memory check and the decoded levels
  // they switch on or off.
  // A document just opened (or read again) in this frame: its packets
  // hidden and, with levels, its decoded levels laid out as the frame's
  // display options ask (after the memory check); refused levels are
  // switched off.
  void ShowOpenedDocument(bool levels = true);
  // The document was read again from a new file (a generator text saved as
  // a trace): every frame of it shows it again by its own display options,
  // the decoded levels going to the frame whose view had them (this one
  // when none had).
  void ShowDocumentReadAgain(const TraceViewState* decoded);
  void SetDisplayOptions(const ViewDisplayOptions& options);
  // Message 0x401: take the options, then 0x402 to the descendants.
  void OnTakeDisplayOptions(const ViewDisplayOptions& options);
  // Message 0x402 to every descendant window (the view redraws).
  void SendDisplayChanged();
  // The window's title (document, options name, window number or the
  // "Find All" mark); the main window's title is brought up to date first.
  void OnUpdateFrameTitle();
  // Brings the main window's title up to date (set by the main frame).
  std::function<void()> updateMainTitle;
  // The frame's commands; false when the id is not one or is disabled.
  bool OnCommand(int id);
  struct CommandState {
    bool handled = false, enabled = false, checked = false;
  };
  CommandState UpdateCommand(int id) const;
  // The frame became the active one: its view becomes the document's trace
  // view and the menus the trace fills are prepared (PrepareTraceMenus).
  void OnActivate();
  // Builds what the trace's menus show (markers, the go-to device and data
  // length menus, Hide Devices): the document's device lists, by a scan
  // with its progress window when the file's bitmaps cannot give them. It
  // runs before any of these menus shows, which fill themselves from the
  // lists built and never scan while they show.
  void PrepareTraceMenus();
  // A command of the view's right-click menu.
  void OnViewCommand(int id);
  // Opens the display options sheet (set by the main frame).
  std::function<void()> openDisplayOptions;
  // A command reached through the view (its right-click menu, a cell's
  // menu, its keys) has run: the main frame updates its commands (hiding an
  // address switches the user-defined hiding on).
  std::function<void()> commandsChanged;

  // --- the trace view's commands (cells, searches, go-tos, hiding, exports)
  // A cell command with the view's hit line set (ids 2000-2100, 32959).
  void OnCellCommand(int id);
  // Runs a search definition from the view's position: the found packet,
  // -1 when none (the user was told), -2 cancelled.
  std::int64_t SearchNext(CSearchOptions& d);
  void SetDirection(int id);
  // Find All: a new window on the document showing only the packets the
  // definition matches; false (and the window gone) when none match.
  bool FindAll(const CSearchOptions& d);
  // Find (32775): the "User-Defined Find" sheet on a copy of the global
  // definition, then a search or Find All. Tests may run the sheet in place
  // of the user (true for OK).
  void OnFind();
  std::function<bool(CSearchSheet&)> runFindSheet;
  void SetFindAllFilter(const CSearchOptions& d, int sourceWindow);
  const CSearchOptions* FindAllFilter() const { return findAllFilter_.get(); }
  int FindAllSource() const { return findAllSource_; }
  // The packet export writer: 2 no packets, 3 first equals last, 4
  // written, 5 cancelled, 6 file error. first = last = 0: from the top row
  // to the last primary packet.
  int WritePacketExport(bool quiet, int mode, const std::string& path, std::uint32_t first, std::uint32_t last,
                        bool autoFrames, bool leaveOutNaks, bool leaveOutDeviceSide);
  int ExportPackets(int mode);
  // The decoded items this view owns as text ("Transfers" when a transfer
  // list exists, else "Transactions"): range, file, rows. The export's
  // menu item, or none when this view owns no decoded lists.
  int ExportDecodedItems();
  const char* ExportDecodedItemsText() const;
  // Data export from a packet with the settings of a packet row.
  void ExportData(ExportRequest& settings, std::uint32_t from);
  static void SetExportSettingsFromPacket(ExportRequest& settings, const CPacketViewLine& row);
  // Menus the trace fills: markers, the go-to device and data length menus
  // and the Hide Devices menu.
  std::vector<MenuItem> MarkerMenu() const;
  // Filled from the device lists as they are (see PrepareTraceMenus).
  std::vector<MenuItem> DeviceMenu(int base);
  // The search pane's text ("Search: Fwd", ...).
  static std::string SearchStatusText(const CScrutanelDoc* doc);
  // The same by channel count: the recording shows it for its engine.
  static std::string SearchStatusText(bool twoChannels);
  std::int64_t LastFound() const { return lastFound_; }
  // Set by the main frame: a new window on this document; the timing
  // calculator opened with a request.
  std::function<CChildFrame*()> openNewWindow;
  std::function<void(const TimingRequest*)> openTimingCalculator;  // null: no request
  // Opens the display options sheet on its hide page with the editor.
  std::function<void()> openHidePage;
  // Opens the association sheet (command 2499, set by the main frame).
  std::function<void()> openRequestRecipients;
  // Save As (32861): the file chooser with its range panel, then the whole
  // trace or a portion saved; true when a file was written.
  bool OnSaveAs();
  // Transaction summary (32823): a packet range, then the report window.
  void OnTransactionSummary();
  // The frame is closing: it leaves the window numbering and its own modal
  // dialogs end as cancelled (the frame itself goes once they are done).
  void OnClosing();
  // A request decode (the ids after 2499 up to 2600) or an endpoint decode
  // (2700-2800) of the item at the view's selected row: shown in the view's
  // "USB Request" window.
  void OnDecodeCommand(int id);
  CUsbRequestDlg* RequestWindow() const { return requestDlg_.get(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool AllowDecodedLevels(bool transactions, bool transfers);
  static void Renumber(CScrutanelDoc* doc);
  void LeaveNumbering();

  bool OnSearchCommand(int id);
  bool OnHideCommand(int id);
  void QuickSearch(int id);
  void ApplyHide(bool notify);
  void OnMarkerCommand(int id, std::int64_t packet);
  void OnUserData(std::int64_t packet);
  void OnTimeFrom(int id, std::int64_t packet);

  std::shared_ptr<CScrutanelDoc> doc_;
  ViewDisplayOptions options_;
  std::int64_t lastFound_ = -1;
  std::unique_ptr<CSearchOptions> findAllFilter_;
  int findAllSource_ = 0;
  QSplitter* splitter_ = nullptr;
  CScrutanelView* view_ = nullptr;
  QWidget* tools_ = nullptr;
  int splitterMode_ = 2;
  int windowNumber_ = 0;
  std::unique_ptr<CUsbRequestDlg> requestDlg_;
};

}  // namespace legacy
