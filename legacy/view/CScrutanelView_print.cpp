// Printing and print preview of the older trace view: the range, the
// printer metrics by zoom, the page header and the page breaks.
#include <algorithm>
#include <cstdio>

#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "legacy/view/CScrutanelView.h"
#include "legacy/view/PrintSetup.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Printing.h"

namespace legacy {

namespace {
// Ends the drawing of a preview at its first page break.
struct PreviewPageLimit {};

// Two step tables over the zoom that feed SetPrinterMetrics. As the zoom grows the first falls and
// the second rises: zoom 0 gives 24 and 1, zoom 5 gives 8 and 8, zoom 10 gives 4 and 10.
int PrinterC(int z) { return z > 8 ? 4 : z >= 5 ? 8 : z >= 2 ? 16 : 24; }
int PrinterD(int z) { return z > 8 ? 10 : z >= 5 ? 8 : z >= 2 ? 4 : 1; }
}  // namespace

// With two channels the packet number does not give the order, so ends that come backwards are
// found by IsBefore and swapped. With one channel an end before the start prints just the start:
// 50 to 20 becomes 50 to 50, and 150 to 120 of 100 packets becomes 99 to 99. The document must
// hold a packet, which OnFilePrint checks first.
CScrutanelView::PrintRange CScrutanelView::PreparePrintRange(std::int64_t from, std::int64_t to) const {
  PrintRange range;
  const std::int64_t last = doc_ ? static_cast<std::int64_t>(doc_->GetPacketCount()) - 1 : 0;
  if (doc_ && doc_->TwoChannels()) {
    from = std::clamp<std::int64_t>(from, 0, last);
    to = std::clamp<std::int64_t>(to, 0, last);
    if (from != to && !doc_->IsBefore(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to)))
      std::swap(from, to);
  } else {
    from = std::clamp<std::int64_t>(from, 0, std::max<std::int64_t>(last, 0));
    to = to < from ? from : std::min(to, last);
  }
  range.from = from;
  range.to = to;
  return range;
}

CScrutanelView::PrintRange CScrutanelView::PreparePreviewRange() const {
  PrintRange range;
  range.from = top_.packet;
  if (doc_) {
    // Secondary packets are numbered from FirstSecondary on, so the packet before it is the last
    // of the primary channel.
    const std::int64_t primary = doc_->TwoChannels() ? doc_->FirstSecondary() : doc_->GetPacketCount();
    range.to = std::max<std::int64_t>(primary - 1, 0);
  }
  return range;
}

std::string CScrutanelView::PreviewMessage(const PrintRange& range) const {
  const bool secondary = doc_ && doc_->IsSecondary(static_cast<std::uint32_t>(range.from));
  // A secondary packet is named by its number inside its channel: with FirstSecondary at 1000,
  // packet 1005 reads 5 S.
  const std::int64_t n = secondary ? range.from - doc_->FirstSecondary() : range.from;
  char text[256];
  std::snprintf(text, sizeof text,
                "Print preview will show you one sample page, starting with packet # %d%s.\n"
                "You can use Zoom In and Zoom Out buttons to adjust the image",
                static_cast<int>(n), secondary ? " S" : "");
  return text;
}

void CScrutanelView::SetPrinterMetrics(int deviceWidth) {
  const int z = options_ ? std::clamp(options_->zoom, 0, 10) : 5;
  const int c = PrinterC(z), d = PrinterD(z);
  // For a width of 4800 at zoom 5 (c 8, d 8) k is 4730 * 4 / 162 - 4, about 112.8, and the base
  // height 80. At zoom 10 it is 141, so a higher zoom prints larger rows.
  const double k = (deviceWidth - 70) * 4.0 / (15 * c + 42) - 4.0;
  printBaseHeight_ = static_cast<int>(k - 4 * d);
  printWidth_ = deviceWidth;
  UpdateFonts();
}

std::string CScrutanelView::PageHeaderText() const {
  auto number = [&](std::int64_t packet, std::string& suffix) {
    const bool secondary = doc_ && doc_->IsSecondary(static_cast<std::uint32_t>(packet));
    suffix = secondary ? " S" : "";
    return static_cast<int>(secondary ? packet - doc_->FirstSecondary() : packet);
  };
  std::string s1, s2;
  const int a = number(printRange_.from, s1), b = number(printRange_.to, s2);
  char text[512];
  std::snprintf(text, sizeof text, "     File %s, packets %d%s - %d%s, page %d",
                doc_ ? doc_->GetDisplayFileName().c_str() : "", a, s1.c_str(), b, s2.c_str(), page_);
  return text;
}

void CScrutanelView::DrawPageHeader(platform::Dc& dc, bool first) {
  QPainter* painter = dc.Painter();
  if (first) {
    dc.SelectFont(font_);
    // Measured on the first page and kept for the later ones; Print needs it for pageBottom_, so
    // this call must come before that line.
    headerHeight_ = dc.GetTextMetrics().height + 70;
  } else if (preview_) {
    throw PreviewPageLimit{};
  }
  painter->resetTransform();
  dc.TextOut(0, 25, PageHeaderText());
  dc.SelectPen({platform::PS_SOLID, 0, 0});
  dc.MoveTo(0, headerHeight_ - 35);
  dc.LineTo(printWidth_, headerHeight_ - 35);
  // Moves the origin below the header, so that rows count y from 0 on each page. The reset above
  // removes the shift of the page before.
  painter->translate(0, headerHeight_);
}

// True means a new page was begun and position now holds its start; the caller must go on from
// there, as CDataCell::DrawValueLines does. page_ is raised before DrawPageHeader because the
// header text prints it.
bool CScrutanelView::BreakPageIfNeeded(platform::Dc& dc, int height, platform::Point& position) {
  if (!printing_ || !printer_) return false;
  if (position.y + height <= pageBottom_) return false;
  if (!preview_) printer_->newPage();
  ++page_;
  position = {70, 0};
  DrawPageHeader(dc, false);
  return true;
}

bool CScrutanelView::Print(QPrinter& printer, const PrintRange& range, bool preview) {
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  printer_ = &printer;
  preview_ = preview;
  printRange_ = range;
  printing_ = 1;
  SetPrinterMetrics(page.width());
  page_ = 1;
  platform::Dc dc(&painter, page.size());
  dc.SetBkMode(platform::TRANSPARENT);
  dc.SelectFont(font_);
  try {
    DrawPageHeader(dc, true);
    pageBottom_ = page.height() - headerHeight_;
    platform::Point cursor{70, 0};
    // Every row from the first packet's to the last packet's last row.
    const std::int64_t end = range.to;
    RowPosition current = FirstRowAt(range.from);
    bool reachedEnd = false;
    // A packet can have several rows, so the loop does not stop at the first row of the end packet
    // but at the first row past it. NextRow gives packet -1 after the last row, which ends the
    // loop too.
    while (current.packet >= 0 && (!reachedEnd || current.packet == end)) {
      reachedEnd = current.packet == end;
      if (auto line = MakeLine(current)) line->LayoutAndDraw(this, dc, cursor, true);
      current = NextRow(current);
    }
  } catch (const PreviewPageLimit&) {
  }
  // Reached after a full run and after the exception that ends a preview, so both leave the
  // printing state cleared.
  painter.end();
  printer_ = nullptr;
  printing_ = 0;
  UpdateFonts();
  return true;
}

void CScrutanelView::PrintToPdf(const std::string& path, const PrintRange& range) {
  QPrinter printer(QPrinter::HighResolution);
  platform::PrintToPdfFile(printer, path, [&](QPrinter& pdf) { return Print(pdf, range, false); });
}

void CScrutanelView::OnFilePrint() {
  if (!doc_ || doc_->GetPacketCount() == 0 || !printRangeDialog) return;
  std::uint32_t from = static_cast<std::uint32_t>(std::max<std::int64_t>(top_.packet, 0));
  std::uint32_t to = doc_->GetPacketCount() - 1;
  if (!printRangeDialog(from, to)) return;
  const PrintRange range = PreparePrintRange(from, to);
  // Straight to the default printer; without one into a PDF file.
  QPrinter printer(QPrinter::HighResolution);
  platform::PrintOnChosenPrinter(printer, "Print packets", [&](QPrinter& chosen) {
    // The printer, paper and orientation that Print Setup chose.
    ApplyPrintSetup(chosen);
    return Print(chosen, range, false);
  });
}

void CScrutanelView::OnFilePrintPreview() {
  if (!doc_ || doc_->GetPacketCount() == 0) return;
  const PrintRange range = PreparePreviewRange();
  platform::MessageBox(PreviewMessage(range), platform::MB_ICONWARNING, "Print preview");
  QPrinter printer(QPrinter::HighResolution);
  ApplyPrintSetup(printer);
  QPrintPreviewDialog dialog(&printer, this);
  // The lambda holds range by reference; the dialog is a local, so the connection ends before
  // range does.
  connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [&](QPrinter* p) { Print(*p, range, true); });
  platform::ExecDialog(dialog);
}

}  // namespace legacy
