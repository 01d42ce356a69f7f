// Helpers of the older trace view's tests: a row host without a window,
// records made from bytes, and documents made from the trace tool's text.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"
#include "legacy/view/CViewLine.h"
#include "legacy/view/RowHost.h"
#include "legacy/view/ViewDisplayOptions.h"
#include "tools/dravotool/DravoTool.h"

namespace viewtest {

class Host : public legacy::RowHost {
 public:
  explicit Host(legacy::CScrutanelDoc* doc = nullptr) : doc(doc) {}
  const legacy::ViewDisplayOptions* GetDisplayOptions() const override { return &options; }
  legacy::CScrutanelDoc* GetDocument() const override { return doc; }
  int LineHeight() const override { return lineHeight; }
  int ExportMode() const override { return exportMode; }
  int ClientWidth() const override { return clientWidth; }
  void AddTip(const platform::Rect& rect, const std::string& text) override { tips.push_back({rect, text}); }

  legacy::ViewDisplayOptions options;
  legacy::CScrutanelDoc* doc;
  int lineHeight = 20;
  int exportMode = -1;
  int clientWidth = 620;
  std::vector<std::pair<platform::Rect, std::string>> tips;
};

// A record: head (flags, byte 1, time in ns), the packet bytes, the next head.
inline std::vector<std::uint8_t> Record(std::uint8_t flags, std::uint8_t byte1, double ns,
                                        const std::vector<std::uint8_t>& packet, double nextNs = -1,
                                        std::uint8_t nextFlags = 0) {
  std::vector<std::uint8_t> r(8, 0);
  r[0] = flags;
  r[1] = byte1;
  legacy::EncodeTimestamp(r.data(), ns);
  r.insert(r.end(), packet.begin(), packet.end());
  std::uint8_t next[8] = {};
  next[0] = nextFlags;
  if (nextNs >= 0) legacy::EncodeTimestamp(next, nextNs);
  r.insert(r.end(), next, next + 8);
  return r;
}

// A packet row of the record for the host.
inline std::unique_ptr<legacy::CPacketViewLine> Row(Host& host, const std::vector<std::uint8_t>& record,
                                                    std::int64_t packet = 0, bool last = false) {
  const int size = static_cast<int>(record.size()) - 8;
  auto row = std::make_unique<legacy::CPacketViewLine>(record.data(), size, packet, 8, 0, 0, false, false, last,
                                                       record.data() + size);
  row->SetHost(&host);
  return row;
}

// The row's cell of a caption id, or null.
inline legacy::CViewCell* CellOf(legacy::CViewLine& row, unsigned captionId) {
  row.BuildCells();
  for (const auto& cell : row.Cells())
    if (cell->CaptionId() == captionId) return cell.get();
  return nullptr;
}

// An in-memory document of the trace tool's text.
inline std::unique_ptr<legacy::CScrutanelDoc> Doc(const std::string& text, std::int32_t trigger = 0) {
  legacy::GeneratorTextResult result;
  std::string error;
  if (!SynthToGeneratorText(text, result, &error)) return nullptr;
  result.trigger = trigger;
  result.sourcePath = "/tmp/generated.utg";
  auto doc = std::make_unique<legacy::CScrutanelDoc>();
  if (!doc->InstallGeneratorText(std::move(result), "generated.utg")) return nullptr;
  return doc;
}

// n SOF packets, one a line.
inline std::string Sofs(int n, int channel = 0) {
  std::string text = "channel " + std::to_string(channel) + "\n";
  for (int i = 0; i < n; ++i) text += "SOF " + std::to_string(i % 2048) + "\n";
  return text;
}

// A surface to measure and draw on.
struct Surface {
  QImage image{800, 600, QImage::Format_RGB32};
  QPainter painter{&image};
  platform::Dc dc{&painter, image.size()};
};

}  // namespace viewtest
