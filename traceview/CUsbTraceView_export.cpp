// The USB trace view's exports of a range of rows: File > Export > "&Packets
// to Text (Packet View Format)..." and "Packets to .CS&V (Comma Separated
// Values for Excel, etc)...".
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "appservices/AnalyzerAppServices.h"
#include "displayoptions/CDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CommandIds.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dc.h"
#include "platform/ui/Printing.h"
#include "platform/ui/QtSupport.h"
#include "documents/UsbDataExport.h"
#include "trace/CTraPool.h"
#include "trace/CTraceEntity.h"
#include "trace/CUsbTraceData.h"
#include "trace/UsbCrc.h"
#include "trace/UsbPacketRecord.h"
#include "traceview/CTraceViewServices.h"
#include "trace/CViewSettings.h"
#include "trace/ProgressReporter.h"
#include "traceview/CExportDataDlg.h"
#include "traceview/CRangeDlg.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceViewRowFactory.h"
#include "traceview/CUsbTraceView.h"
#include "traceview/TraceRowExport.h"

namespace {

constexpr int kExportFolderEntity = 7;
const char kLevelsWord[] = "Packets/Transactions/Transfers";

// A file dialog for saving that starts in the export folder and remembers
// the chosen file's folder.
std::string AskSavePath(const std::string& title, const std::string& extension, const std::string& filter) {
  platform::FileDialogRequest request;
  request.open = false;
  request.overwritePrompt = true;
  request.title = title;
  request.defaultExtension = extension;
  request.filter = filter;
  AnalyzerAppServices* app = GetAnalyzerApp();
  if (app) request.initialFolder = app->GetLastUsedEntity(kExportFolderEntity);
  const std::vector<std::string> chosen = platform::RunFileDialog(request);
  if (chosen.empty()) return {};
  if (app) app->SetLastUsedEntity(kExportFolderEntity, std::filesystem::path(chosen.front()).parent_path().string());
  return chosen.front();
}

// An export's new file: written beside the target and renamed over it once
// complete. Null (after the message) when the target cannot be made.
std::unique_ptr<platform::FileReplacement> CreateExportFile(const std::string& path) {
  try {
    auto file = std::make_unique<platform::FileReplacement>(path);
    if (file->Stream() != nullptr) return file;
  } catch (const platform::FileException&) {
  }
  platform::MessageBox("File " + path + " cannot be created", platform::MB_ICONERROR);
  return nullptr;
}

// The message of an export that failed: a target that could not be made
// gets the usual words, a write that failed (a full disk) says why.
std::string ExportFailureText(const std::string& path, const platform::FileException& e) {
  if (e.cause() == platform::FileException::diskFull || e.cause() == platform::FileException::hardIO) return e.what();
  return "File " + path + " cannot be created";
}

}  // namespace

void CUsbTraceView::RegisterExportCommands() {
  OnCommandId(kCmdExportPacketsText, [this] { OnExportText(); });
  OnUpdateId(kCmdExportPacketsText, [](platform::CmdUI& ui) { ui.Enable(true); });
  OnCommandId(kCmdExportPacketsCsv, [this] { OnExportCsv(); });
  OnCommandId(kCmdExportData, [this] { OnExportData(); });
  // Print goes to the default printer without the print dialog either way.
  OnCommandId(kCmdFilePrint, [this] { OnFilePrint(); });
  OnCommandId(kCmdFilePrintDirect, [this] { OnFilePrint(); });
  OnCommandId(kCmdFilePrintPreview, [this] { OnFilePrintPreview(); });
  for (std::uint32_t id : {kCmdFilePrint, kCmdFilePrintDirect, kCmdFilePrintPreview}) {
    OnUpdateId(id, [this](platform::CmdUI& ui) {
      CViewSettings* model = GetViewSettings();
      ui.Enable(GetTopItem() != kNoItem && model != nullptr && model->GetFirstShown() != kNoItem);
    });
  }
  // Rows as CSV while the view shows no level above transactions.
  OnUpdateId(kCmdExportPacketsCsv, [this](platform::CmdUI& ui) {
    CViewSettings* model = GetViewSettings();
    ui.Enable(GetTraceDocument() != nullptr && model != nullptr &&
              (model->GetShownLevels().Bits() & ~LevelMask::OfLevel(1).Bits() & ~LevelMask::OfLevel(0).Bits()) == 0);
  });
}

void CUsbTraceView::OnExportText() {
  CAnalyzerDoc* document = GetTraceDocument();
  CViewSettings* model = GetViewSettings();
  if (document == nullptr || model == nullptr) return;
  CRangeDlg range(this, document, platform::StrFormat("Export %s to text", kLevelsWord), GetTopItem(),
                  model->GetLastShown());
  if (range.DoModal() != platform::IDOK) return;
  const LevelItemId first = range.GetFrom(), last = range.GetTo();
  const std::string path = AskSavePath(platform::StrFormat("Save %s in Text Format...", kLevelsWord), "txt",
                                       "Text Files (*.txt)|*.txt|");
  if (path.empty()) return;
  try {
    ExportRange(path, first, last);
  } catch (const platform::FileException& e) {
    platform::MessageBox(ExportFailureText(path, e), platform::MB_ICONERROR);
  }
}

void CUsbTraceView::ExportRange(const std::string& path, LevelItemId first, LevelItemId last) {
  CAnalyzerDoc* document = GetTraceDocument();
  CViewSettings* model = GetViewSettings();
  if (document == nullptr || model == nullptr || first == kNoItem || last == kNoItem) return;
  // The old file stays until the new one is complete.
  platform::FileReplacement file(path);
  if (file.Stream() == nullptr) throw platform::FileException::FromErrno(errno, path);
  CTraPool* store = document->GetTraPool();
  const LevelItemId lastLeaf = store != nullptr && ItemLevel(last) != 0 ? store->GetLastLeaf(last) : last;
  const LevelItemId end = model->GetShownFrom(lastLeaf);
  const LevelItemId start = model->IsShown(first) ? first : model->GetShownFrom(first);
  // Between rows every pending event is handled: the window repaints and
  // the progress window takes its Cancel (a click held back for later would
  // wait in the window system's queue until the export ends); the rest of
  // the program takes no input while that window shows, as it is modal.
  // Other events run too (an automation client's Close, say): when the view
  // has lost its document meanwhile, the export stops before it reads
  // another row.
  struct DocumentGone {};
  const QPointer<CUsbTraceView> self(this);
  // A progress window over the items of the level model, one step per row.
  // Its Cancel stops the export (of a large trace it runs for minutes) and
  // keeps the old file of the name as it was: the new one is not put in
  // its place.
  std::unique_ptr<ProgressReporter> progress = CreateProgressReporter();
  const std::int64_t items = model->GetTotalItemCount();
  progress->Begin("Exporting to text...", true,
                  static_cast<std::uint32_t>(std::clamp<std::int64_t>(items, 0, 0xFFFFFFFF)), nullptr);
  try {
    WriteRowsText(
        file.Stream(), document->GetPathName(), first, last, start, end,
        [model](LevelItemId item) { return model->GetNextDun(item); },
        [this](LevelItemId item) { return std::unique_ptr<CTraceLine>(CreateRow(item)); }, progress.get(),
        [&self, document] {
          platform::PumpQtEvents();
          if (self.isNull() || self->GetTraceDocument() != document) throw DocumentGone{};
        });
  } catch (const DocumentGone&) {
  }
  progress->End();
  if (progress->IsCancelled() != 0) return;
  // A write that failed (a full disk) is the caller's error, not a short file.
  file.Commit();
}

void CUsbTraceView::OnExportCsv() {
  CAnalyzerDoc* document = GetTraceDocument();
  CViewSettings* model = GetViewSettings();
  if (document == nullptr || model == nullptr) return;
  CRangeDlg range(this, document, platform::StrFormat("Export %s to csv-text", kLevelsWord), GetTopItem(),
                  model->GetLastShown());
  if (range.DoModal() != platform::IDOK) return;
  std::int64_t firstPacket = 0, lastPacket = -1;
  if (!PacketRangeOf(document->GetTraPool(), range.GetFrom(), range.GetTo(), &firstPacket, &lastPacket)) return;
  const std::string path = AskSavePath("Save in CSV Format...", "csv", "CSV (Comma delimited) (*.csv)|*.csv|");
  if (path.empty()) return;
  std::unique_ptr<platform::FileReplacement> replacement = CreateExportFile(path);
  if (replacement == nullptr) return;
  std::FILE* file = replacement->Stream();
  std::unique_ptr<ProgressReporter> progress = CreateProgressReporter();
  const ExportRowMaker makeRow = [this](LevelItemId item) { return std::unique_ptr<CTraceLine>(CreateRow(item)); };
  const auto hidden = [model](LevelItemId item) { return model->IsItemFlagged(item, ViewFlag::kHiddenNotCollapsed); };
  CTraPool* store = document->GetTraPool();
  if (model->GetShownLevels().Has(1) && store != nullptr) {
    WriteTransactionRowsCsv(file, *store, firstPacket, lastPacket, makeRow, hidden, progress.get());
  } else {
    // Packet rows read their records through the export's read cache.
    CExportPacketRecords records(*document, firstPacket, lastPacket);
    const ExportRowMaker makePacketRow = [this, document, &records](LevelItemId item) {
      std::unique_ptr<CTraceLine> row(CreateUsbPacketRow(*document, item, records.ReaderOf(item)));
      if (row != nullptr) row->SetView(this);
      return row;
    };
    WritePacketRowsCsv(file, firstPacket, lastPacket, makePacketRow, hidden, progress.get());
  }
  // Cancelled (also at the walk's last step): the rows written so far go
  // with the new file, and an old file of the name stays as it was.
  const bool cancelled = progress->IsCancelled() != 0;
  progress.reset();
  if (cancelled) return;
  try {
    replacement->Commit();
  } catch (const platform::FileException& e) {
    platform::MessageBox(ExportFailureText(path, e), platform::MB_ICONERROR);
  }
}

// ---- data export ---------------------------------------------------------------------

void CUsbTraceView::OnExportData() {
  if (GetUsbFile() == nullptr) return;
  CViewSettings* model = GetViewSettings();
  if (model == nullptr || !model->GetShownLevels().Has(3)) {
    platform::MessageBox(
        "Your viewing level must be set to \nTransfer Level to use the Export function.\n\nGo hit the \"Xfr\" "
        "button and try again!");
    return;
  }
  if (GetRowCount() == 0) return;
  CTraceLine* row = GetRow(0);
  if (row == nullptr || row->GetItem() == kNoItem) {
    platform::MessageBox("Sorry, this type of Export function is not implemented yet.");
    return;
  }
  ExportDataSettings settings;
  PresetDataExport(settings, row);
  ExportData(settings, row->GetItem());
}

void CUsbTraceView::PresetDataExport(ExportDataSettings& settings, CTraceLine* row) {
  settings.valid = 0;
  settings.channel = 0;
  settings.address = 0;
  settings.endpoint = 0;
  settings.direction = 1;
  settings.fixedOne = 1;
  settings.fixedBlock = 2048;
  settings.token = 0;
  CUsbTraceData* usb = GetUsbFile();
  CAnalyzerDoc* document = GetTraceDocument();
  if (usb == nullptr) return;
  settings.otg = usb->IsOtgSetup() ? 1 : 0;
  if (row != nullptr && row->GetItem() != kNoItem && ItemLevel(row->GetItem()) == 0 && document != nullptr) {
    std::unique_ptr<CTraceEntity> reader = document->GetItemReader(row->GetItem());
    const std::uint8_t* record = reader != nullptr ? reader->GetRecordBytes() : nullptr;
    const std::uint32_t size = reader != nullptr ? reader->GetPayloadAreaLength() + UsbRecord::kHeaderSize : 0;
    if (record != nullptr && size >= UsbRecord::kHeaderSize + 3 && (record[0] & UsbRecord::kEventBit) == 0) {
      const std::uint8_t* packet = record + UsbRecord::kHeaderSize;
      switch (packet[0] & 0x0F) {
        case 4: settings.token = 0x10; settings.direction = 1; break;
        case 6: settings.token = 0x40; settings.direction = 3; break;
        case 7: settings.token = 0x80; settings.direction = 2; break;
        default: break;
      }
      if (settings.token != 0) {
        settings.valid = 1;
        settings.address = ReverseByteBits(static_cast<std::uint8_t>(packet[1] & 0xFE));
        settings.endpoint = static_cast<std::uint16_t>((ReverseByteBits(packet[2]) & 7) * 2 +
                                                       (ReverseByteBits(packet[1]) >> 7));
        settings.channel = usb->GetItemMark(ItemIndex(row->GetItem())) & 1;
      }
    }
  }
  settings.headers = 1;
  settings.sizeLimit = 0;
  settings.binary = 0;
  settings.toScreen = 0;
}

std::string CUsbTraceView::DataExportHeader(const ExportDataSettings& s, LevelItemId first, LevelItemId last) {
  static const char* const kWords[] = {"Packet", "Transaction", "Split Transaction", "Transfer"};
  const int level = ItemLevel(first);
  const char* word = level >= 0 && level <= 3 ? kWords[level] : "ScrewUp!";
  CAnalyzerDoc* document = GetTraceDocument();
  std::string text = platform::StrFormat("File %s.\n", document != nullptr ? document->GetPathName().c_str() : "");
  text += platform::StrFormat("%s from %i to %i.\nExport   ", word, ItemIndex(first), ItemIndex(last));
  if (s.otg) text += platform::StrFormat("OTG Host: %s   ", s.channel == 1 ? "B" : "A");
  text += platform::StrFormat("Data for Address %03d ", s.address);
  text += s.endpoint == 128 ? std::string("All Endpoints ") : platform::StrFormat("Endpoint %02d   ", s.endpoint);
  text += s.direction == 2 ? "(Direction:OUT)" : s.direction == 3 ? "(Direction:IN)" : "(Direction:Either)";
  if (s.sizeLimit > 0) text += platform::StrFormat("\nSize limit %i bytes.\n", s.sizeLimit);
  text += "\n";
  return text;
}

void CUsbTraceView::ExportData(ExportDataSettings& settings, LevelItemId item) {
  CAnalyzerDoc* document = GetTraceDocument();
  CViewSettings* model = GetViewSettings();
  CUsbTraceData* usb = GetUsbFile();
  if (document == nullptr || model == nullptr || usb == nullptr) return;
  {
    CExportDataDlg dialog(this);
    dialog.SetSettings(&settings);
    if (dialog.DoModal() != platform::IDOK) return;
  }
  LevelItemId from = item, to = model->GetLastShown();
  ProposeTransferRange(from, to);
  CRangeDlg range(this, document, "Export data in range", from, to, true);
  if (range.DoModal() != platform::IDOK) return;
  const LevelItemId first = range.GetFrom(), last = range.GetTo();
  // A range the export refuses is refused before a file is chosen or made:
  // a file the user chose to overwrite is not lost to a refusal.
  if (!UsbDataExport::CheckExportRange(first, last)) return;
  const std::string header = DataExportHeader(settings, first, last);

  UsbExportOptions options;
  options.hostWanted = static_cast<std::uint32_t>(settings.channel);
  options.address = settings.address;
  options.endpoint = settings.endpoint;
  options.direction = static_cast<std::uint32_t>(settings.direction);
  options.headerLines = static_cast<std::uint32_t>(settings.headers);
  options.outputLimit = settings.sizeLimit;
  options.binary = static_cast<std::uint32_t>(settings.binary);
  options.append = settings.binary == 0 && settings.toScreen != 0 ? 1 : 0;

  if (options.append != 0) {
    std::string text;
    if (usb->ExportData(first, last, options, text))
      GetTraceViewServices().RunTextReportDialog(*this, "Export Data to Screen", header + text);
    return;
  }
  const bool binary = settings.binary != 0;
  const std::string path = AskSavePath("Export data to file", binary ? "dat" : "txt",
                                       binary ? "Binary Data Files (*.dat)|*.dat|" : "Text Files (*.txt)|*.txt|");
  if (path.empty()) return;
  std::unique_ptr<platform::FileReplacement> replacement = CreateExportFile(path);
  if (replacement == nullptr) return;
  std::FILE* file = replacement->Stream();
  if (binary) {
    options.binaryFile = file;
  } else {
    UsbDataExport::WriteText(file, header);
    options.textFile = file;
  }
  std::string ignored;
  bool cancelled = false;
  options.cancelled = &cancelled;
  usb->ExportData(first, last, options, ignored);
  // Cancelled by the user: the new file goes, an old file of the name
  // stays as it was.
  if (cancelled) return;
  try {
    replacement->Commit();
  } catch (const platform::FileException& e) {
    platform::MessageBox("File " + path + " cannot be written (" + std::string(e.what()) + ")", platform::MB_ICONERROR);
  }
}

namespace {

// The shown transfer nearest to item: the transfer that holds it (or the
// item itself), else the one the trace reaches first in that direction,
// passing over hidden transfers; kNoItem when there is none that way.
LevelItemId ShownTransferNear(const CTraPool& store, const CViewSettings& model, LevelItemId item, bool next) {
  if (item == kNoItem) return kNoItem;
  LevelItemId transfer = store.GetAncestorOrSelf(item, 3, true);
  if (transfer == kNoItem) transfer = store.GetNeighbourAtLevelEx(item, 3, next);
  if (transfer == kNoItem) return kNoItem;
  const std::int64_t count = store.GetItemCount(3);
  for (std::int64_t i = ItemIndex(transfer); i >= 0 && i < count; i += next ? 1 : -1) {
    if (model.IsShown(MakeItemId(3, static_cast<std::uint32_t>(i)))) return MakeItemId(3, static_cast<std::uint32_t>(i));
  }
  return kNoItem;
}

}  // namespace

void CUsbTraceView::ProposeTransferRange(LevelItemId& from, LevelItemId& to) {
  if (ItemLevel(from) == 3 && ItemLevel(to) == 3) return;
  CAnalyzerDoc* document = GetTraceDocument();
  CViewSettings* model = GetViewSettings();
  CTraPool* store = document != nullptr ? document->GetTraPool() : nullptr;
  if (model == nullptr || store == nullptr || !store->IsSetUp(3) || !store->IsComplete(3)) return;
  // From the row the export starts from on, to the last row shown; past
  // the last transfer the range starts at the last one.
  LevelItemId first = ShownTransferNear(*store, *model, from, true);
  if (first == kNoItem) first = ShownTransferNear(*store, *model, from, false);
  LevelItemId last = ShownTransferNear(*store, *model, to, false);
  if (last == kNoItem) last = ShownTransferNear(*store, *model, to, true);
  if (first == kNoItem || last == kNoItem) return;
  if (ItemIndex(last) < ItemIndex(first)) last = first;
  if (ItemLevel(from) != 3) from = first;
  if (ItemLevel(to) != 3) to = last;
}

// ---- printing ---------------------------------------------------------------------

namespace {
// Ends the drawing of a preview at its first page break, and of a print
// the user cancelled at the next one.
struct PrintPageLimit {};
constexpr int kLeftMargin = 70;
// The zoom of a view without display options.
constexpr int kPrintZoom = 5;
}  // namespace

std::string CUsbTraceView::PrintPageHeaderText(LevelItemId first, LevelItemId last, int page) {
  CAnalyzerDoc* document = GetTraceDocument();
  const std::string name = document != nullptr ? std::filesystem::path(document->GetPathName()).filename().string() : "";
  const std::string a = document != nullptr ? document->GetItemName(first) : "";
  const std::string b = document != nullptr ? document->GetItemName(last) : "";
  return platform::StrFormat("     File %s, from %s to %s, page %d", name.c_str(), a.c_str(), b.c_str(), page);
}

// The state of a running print: the page and its header, the rows' extent
// and the window of the row being drawn and the one after it.
struct CUsbTraceView::PrintJob {
  QPrinter* printer = nullptr;
  QPainter* painter = nullptr;
  bool preview = false;
  platform::PrintProgress* progress = nullptr;
  CAnalyzerDoc* document = nullptr;  // the trace printed
  int width = 0, height = 0;
  int headerHeight = 0;
  int bottom = 0;  // below the header
  int page = 1;
  LevelItemId first = kNoItem, last = kNoItem;
  const CTraceLine* head = nullptr;
  CTraceLine* next = nullptr;
};

platform::Size CUsbTraceView::GetPrintExtent() {
  return printJob_ != nullptr ? platform::Size{printJob_->width, printJob_->height} : platform::Size{};
}

CTraceLine* CUsbTraceView::GetNextRow(const CTraceLine* row) {
  if (printJob_ != nullptr) return row != nullptr && row == printJob_->head ? printJob_->next : nullptr;
  return CTraceView::GetNextRow(row);
}

namespace {
void DrawPrintHeader(QPainter& painter, platform::Dc& dc, const std::string& text, int width, int headerHeight) {
  painter.resetTransform();
  dc.TextOut(0, 25, text);
  dc.SelectPen({platform::PS_SOLID, 0, 0});
  dc.MoveTo(0, headerHeight - 35);
  dc.LineTo(width, headerHeight - 35);
  painter.translate(0, headerHeight);
}
}  // namespace

bool CUsbTraceView::PrintStops(PrintJob& job) {
  if (job.progress == nullptr) return false;
  const bool cancelled = job.progress->Cancelled();
  // The progress window's turns of the event loop run other work too: one
  // that closed the trace (a recording into its file, say) stops the print
  // as its Cancel does, before it reads more of the trace, and the file it
  // was printing into is not replaced by the pages made so far.
  if (GetTraceDocument() != job.document) {
    job.progress->Cancel();
    return true;
  }
  return cancelled;
}

void CUsbTraceView::BreakPrintPage(platform::Dc& dc, int lineHeight, platform::Point& position) {
  PrintJob* job = printJob_;
  if (job == nullptr || position.y + lineHeight <= job->bottom) return;
  // A preview shows its first page only; a stopped print ends before its
  // next page (a row may run over many).
  if (job->preview || PrintStops(*job)) throw PrintPageLimit{};
  job->printer->newPage();
  ++job->page;
  if (job->progress != nullptr) job->progress->SetPage(job->page);
  DrawPrintHeader(*job->painter, dc, PrintPageHeaderText(job->first, job->last, job->page), job->width,
                  job->headerHeight);
  position.y = 0;
}

int CUsbTraceView::PrintRows(QPrinter& printer, LevelItemId first, LevelItemId last, bool preview,
                             platform::PrintProgress* progress) {
  CAnalyzerDoc* document = GetTraceDocument();
  CViewSettings* model = GetViewSettings();
  if (document == nullptr || model == nullptr || first == kNoItem || last == kNoItem) return 0;
  QPainter painter;
  if (!painter.begin(&printer)) return 0;
  // Rows are laid out in the printer's own dots: the print base unit comes
  // from the page width, and the fonts are made for it (not screen rows
  // scaled up).
  const QRect paper = printer.pageLayout().paintRectPixels(printer.resolution());
  PrintJob job;
  job.printer = &printer;
  job.painter = &painter;
  job.preview = preview;
  job.progress = progress;
  job.document = document;
  job.width = paper.width() - 71;
  job.height = paper.height() - 1;
  job.first = first;
  job.last = last;
  CDisplayOptions* options = GetDisplayOptions();
  printBaseUnit_ = PrintBaseUnit(paper.width(), options != nullptr ? options->GetZoomLevel() : kPrintZoom);
  printing_ = true;
  printJob_ = &job;
  UpdateFonts();
  struct ScreenFontsAgain {
    CUsbTraceView* view;
    ~ScreenFontsAgain() {
      view->printJob_ = nullptr;
      view->printing_ = false;
      view->UpdateFonts();
      // The window painted only its background while the print ran (a
      // resize, say): its rows are painted now.
      view->InvalidateTraceArea();
    }
  } screenFontsAgain{this};
  platform::Dc dc(&painter, QSize(job.width, job.height));
  dc.SetBkMode(platform::TRANSPARENT);
  SelectHostFont(dc, GetRowFont());
  job.headerHeight = dc.GetTextMetrics().height + 70;
  job.bottom = job.height - job.headerHeight;
  CTraPool* store = document->GetTraPool();
  const LevelItemId lastLeaf = store != nullptr && ItemLevel(last) != 0 ? store->GetLastLeaf(last) : last;
  // A last packet that no shown row follows (it lies in the trace's last
  // row, collapsed) ends the print with the last row.
  LevelItemId end = model->GetShownFrom(lastLeaf);
  if (end == kNoItem) end = model->GetLastShown();
  LevelItemId item = model->IsShown(first) ? first : model->GetShownFrom(first);
  try {
    DrawPrintHeader(painter, dc, PrintPageHeaderText(first, last, job.page), job.width, job.headerHeight);
    // Nothing to print without both ends, or with the start after the end.
    if (item != kNoItem && end != kNoItem && (store == nullptr || store->CompareOrder(item, end) <= 0)) {
      platform::Point point{kLeftMargin, 0};
      // Two rows at a time: a row may draw links to the one after it.
      std::unique_ptr<CTraceLine> head(CreateRow(item));
      LevelItemId nextItem = model->GetNextDun(item);
      std::unique_ptr<CTraceLine> next(nextItem != kNoItem ? CreateRow(nextItem) : nullptr);
      for (;;) {
        job.head = head.get();
        job.next = next.get();
        if (head) head->Draw(this, dc, point, nullptr, true, true, false);
        if (item == end || nextItem == kNoItem) break;
        if (PrintStops(job)) break;
        item = nextItem;
        head = std::move(next);
        nextItem = model->GetNextDun(item);
        next.reset(nextItem != kNoItem ? CreateRow(nextItem) : nullptr);
      }
    }
  } catch (const PrintPageLimit&) {
  }
  // A printer that can drop a cancelled job does so.
  if (progress != nullptr && progress->CancelRequested()) printer.abort();
  painter.end();
  return job.page;
}

void CUsbTraceView::OnFilePrint() {
  CAnalyzerDoc* document = GetTraceDocument();
  CViewSettings* model = GetViewSettings();
  if (document == nullptr || model == nullptr || GetTopItem() == kNoItem) return;
  const std::string caption = platform::StrFormat("Print %s", kLevelsWord);
  CRangeDlg range(this, document, caption, GetTopItem(), model->GetLastShown());
  if (range.DoModal() != platform::IDOK) return;
  QPrinter printer(QPrinter::HighResolution);
  platform::PrintOnChosenPrinter(printer, caption, document->GetTitle(),
                                 [&](QPrinter& chosen, platform::PrintProgress& progress) {
                                   return PrintRows(chosen, range.GetFrom(), range.GetTo(), false, &progress) != 0;
                                 });
}

int CUsbTraceView::PrintToPdf(const std::string& path, LevelItemId first, LevelItemId last) {
  QPrinter printer(QPrinter::HighResolution);
  int pages = 0;
  platform::PrintToPdfFile(printer, path, [&](QPrinter& pdf) {
    pages = PrintRows(pdf, first, last, false);
    return pages != 0;
  });
  return pages;
}

void CUsbTraceView::OnFilePrintPreview() {
  CAnalyzerDoc* document = GetTraceDocument();
  CViewSettings* model = GetViewSettings();
  if (document == nullptr || model == nullptr || GetTopItem() == kNoItem) return;
  const LevelItemId first = GetTopItem(), last = model->GetLastShown();
  platform::MessageBox("Print preview\r\n\r\n" +
                           platform::StrFormat("Print preview will show you one sample page, starting with %s.\nYou can "
                                               "use Zoom In and Zoom Out buttons to adjust the image",
                                               document->GetItemName(first).c_str()),
                       platform::MB_ICONWARNING);
  QPrinter printer(QPrinter::HighResolution);
  QPrintPreviewDialog dialog(&printer, this);
  connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [&](QPrinter* p) { PrintRows(*p, first, last, true); });
  platform::ExecDialog(dialog);
}
