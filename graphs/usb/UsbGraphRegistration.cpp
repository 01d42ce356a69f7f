/*
 * Fills a graph frame in a fixed order: value types, then the builders that refer to them, then
 * areas whose graphs are created by builder id. The recorded channels decide between one set of
 * areas and a set of shared areas with one graph per channel. Each graph gets its filter through
 * AddTraceGraph, and filters work by hiding, so a graph for one channel or device is made by
 * hiding the others. AddDeviceAreas extends either layout with graphs per device, built on the
 * filter it is handed.
 */
#include "graphs/usb/UsbGraphRegistration.h"

#include <bit>
#include <cstdio>
#include <memory>

#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CUsbErrorIndex.h"
#include "documents/CommandIds.h"
#include "documents/TraceFileHeader.h"
#include "graphs/CBUFrame.h"
#include "graphs/CBUView.h"
#include "graphs/GraphIds.h"
#include "graphs/usb/CUsbBUGraphBuilders.h"
#include "search/CUsbSearchMethods.h"
#include "search/CUsbSearchableThings.h"
#include "trace/CUsbTraceData.h"
#include "trace/UsbCrc.h"

namespace {

// GraphTableColour wraps its index with a literal 12, so the table's size and that number must
// change together.
constexpr COLORREF kColourTable[12] = {
    MakeRgb(0, 128, 0),  MakeRgb(0, 0, 128),  MakeRgb(128, 0, 0),  MakeRgb(128, 128, 0),
    MakeRgb(0, 128, 128), MakeRgb(128, 0, 128), MakeRgb(78, 0, 192), MakeRgb(78, 192, 0),
    MakeRgb(192, 0, 78), MakeRgb(192, 78, 0), MakeRgb(0, 192, 78), MakeRgb(0, 78, 192)};

// The frame takes ownership of the area; the returned pointer is only for adding graphs to it.
CBUView* AddArea(CBUFrame& frame, const std::string& title, bool visible) {
  auto area = std::make_unique<CBUView>();
  area->title = title;
  return frame.AddGraphArea(std::move(area), visible, 0);
}

// Creates the criteria on first use and keeps those already there, so a caller can add to a filter
// that has some.
CSearchOptions& HidingOf(CUsbDisplayOptions& filter) {
  if (!filter.Criteria) filter.Criteria.reset(filter.CreateSearchOptions());
  // A filter hides what any of its criteria matches.
  filter.Criteria->Intersection = 0;
  return *filter.Criteria;
}

// One visible area with every device's bus usage and a hidden area per
// device, when the trace shows more than one address and endpoint.
void AddDeviceAreas(CAnalyzerDoc& doc, CBUFrame& frame, const CUsbDisplayOptions& filter, const std::string& suffix) {
  // The cast also yields null for an error index of another type, and then no device areas are
  // added.
  const auto* index = dynamic_cast<const CUsbErrorIndex*>(doc.GetErrorIndex());
  if (index == nullptr) return;
  const std::vector<std::uint32_t>& list = index->GetAddrEndpList();
  // The list holds address and endpoint pairs, not devices: one device with two endpoints still
  // gets the shared area and one of its own.
  if (list.size() <= 1) return;
  char text[128];
  std::snprintf(text, sizeof text, "Bus usage by device %s", suffix.c_str());
  CBUView* shared = AddArea(frame, text, true);
  auto* access = dynamic_cast<CUsbTraceData*>(&doc);
  const bool hosts = access != nullptr && access->HasTwoDualRoleDevices();
  auto deviceOf = [](std::uint32_t entry) { return entry & 0x4000FFu; };  // address and host
  // Each pass handles one run of neighbouring entries with the same address and host bit. Entries
  // of one device must therefore be adjacent in the list; a split run would give that device two
  // graphs and two hidden areas.
  for (std::size_t i = 0; i < list.size();) {
    const std::uint32_t device = deviceOf(list[i]);
    std::size_t end = i;
    while (end < list.size() && deviceOf(list[end]) == device) ++end;
    const int address = static_cast<int>(device & 0xFF);
    const int host = (device >> 22) & 1;
    auto* thing = new CUsbTraAddrEndpSearchableThing();
    // To show one device, the filter names every entry of the other devices, and a match with any
    // of them hides the packet.
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (deviceOf(list[k]) == device) continue;
      const std::uint32_t e = list[k];
      // The entry's address and endpoint bits are reversed for the search method: address 1
      // becomes 0x80 and, shifted to seven bits, 0x40; endpoint 1 becomes 8.
      thing->Methods()->Add(new CTraAddrEndpSearchMethod(
          static_cast<std::uint8_t>((e >> 22) & 1), static_cast<std::uint8_t>(ReverseByteBits(e & 0xFF) >> 1),
          static_cast<std::uint8_t>(ReverseBits((e >> 8) & 0xF, 4)), static_cast<std::uint8_t>((e >> 13) & 7), 2));
    }
    // Starting from the caller's filter keeps its channel hiding in force for the device graphs.
    CUsbDisplayOptions own(&filter);
    HidingOf(own).AddSearchableThing(thing);
    if (hosts)
      std::snprintf(text, sizeof text, "%s Host:%c Addr:%d", suffix.c_str(), host ? 'B' : 'A', address);
    else
      std::snprintf(text, sizeof text, "%s Addr:%d", suffix.c_str(), address);
    // Address 3 takes entry 6 for host A and 7 for host B. Colours repeat from address 6 on, whose
    // index 12 wraps to entry 0.
    const COLORREF colour = GraphTableColour(host | (address * 2));
    AddTraceGraph(*shared, 3, std::string("Bus used") + text, colour, kStyleLine, &own, 1);
    AddTraceGraph(*AddArea(frame, "", false), 3, std::string("Bus used") + text, colour, kStyleBarsSingleColor, &own,
                  1);
    i = end;
  }
}

}  // namespace

// Adding 12 after the first remainder keeps negative indexes in the table: -1 gives entry 11.
COLORREF GraphTableColour(int index) { return kColourTable[((index % 12) + 12) % 12]; }

// The caller owns the returned object. Each unit's number is its size in base units, so a time of
// 2000000 reads as 2 ms.
CGraphValueType* MakeTraceValueType(int id) {
  CGraphValueType* v = nullptr;
  switch (id) {
    case kValueTypeTime:
      v = new CGraphValueType(id, "Time");
      v->AddUnit(1, "ns");
      v->AddUnit(1000, "\xC2\xB5s");
      v->AddUnit(1000000, "ms");
      v->AddUnit(1000000000, "s");
      break;
    case kValueTypeBitLength:
      v = new CGraphValueType(id, "Length");
      v->AddUnit(1, "bits");
      v->AddUnit(8, "bytes");
      break;
    case kValueTypeByteLength:
      v = new CGraphValueType(id, "Length");
      v->AddUnit(1, "bytes");
      break;
    case kValueTypePercent:
      v = new CGraphValueType(id, "Percent");
      // Percent values are stored in hundredths, so 10000 stands for 100 %.
      v->AddUnit(1, "%*0.01");
      v->AddUnit(10, "%*0.1");
      v->AddUnit(100, "%");
      break;
    case kValueTypeTransaction:
      v = new CGraphValueType(id, "Transaction");
      v->AddUnit(1, "");
      break;
    default:
      break;
  }
  return v;
}

CBUGraph* AddTraceGraph(CBUView& area, int graphId, const std::string& name, COLORREF colour, int style,
                        const CDisplayOptions* filter, int shown) {
  CBUGraph* graph = area.AddGraphById(graphId, name, colour, style, shown);
  // Null means that the area refused the graph; without a filter the new graph's builder stays as
  // it was created.
  if (graph == nullptr || filter == nullptr) return graph;
  if (auto* builder = dynamic_cast<CTraceBUGraphBuilder*>(graph->GetBuilder())) builder->SetDisplayOptions(*filter);
  // A companion graph has a builder of its own, which needs the same filter or it would count
  // packets the main graph hides.
  if (CBUGraph* companion = graph->GetCompanion())
    if (auto* builder = dynamic_cast<CTraceBUGraphBuilder*>(companion->GetBuilder())) builder->SetDisplayOptions(*filter);
  return graph;
}

int RegisterGraphs(CAnalyzerDoc& doc, CBUFrame& frame) {
  InitUsbGraphBuilderClasses();
  for (int id = kValueTypeTime; id <= kValueTypeTransaction; ++id) {
    std::unique_ptr<CGraphValueType> v(MakeTraceValueType(id));
    // The frame takes the pointer only when it accepts the type; a refused one stays in v and is
    // freed at the end of the pass.
    frame.AddValueType(v);
  }
  std::unique_ptr<CBUGraphBuilder> builders[] = {std::make_unique<CUsbBUPacketLengthBuilder>(),
                                                 std::make_unique<CUsbBUDataLengthBuilder>(),
                                                 std::make_unique<CUsbBUPercentUsedGraphBuilder>()};
  for (auto& b : builders) frame.AddGraphBuilder(b);

  const std::uint32_t m = doc.GetRecordedChannels();
  const TraceFileHeader* header = doc.GetHeader();
  // A missing header counts as no channels, which leads to the single-channel layout below.
  const int n = header != nullptr ? std::popcount(header->GetU32(TraceHeaderField::kChannelsPresent)) : 0;

  if (n <= 1 || m == 0) {
    CUsbDisplayOptions filter;
    // With m = 2 channel 0 is hidden, with m = 1 channel 1. When m is 0 only channel 1 is hidden,
    // so the graphs still show channel 0.
    for (int c = 0; c < 2; ++c)
      if ((m & (1u << c)) == 0 && (m != 0 || c == 1)) filter.ChannelHiding[c] = 1;
    AddTraceGraph(*AddArea(frame, "", true), 1, "Packet length", MakeRgb(0, 155, 0), kStyleBarsMultiColor, &filter, 1);
    AddTraceGraph(*AddArea(frame, "", false), 2, "Data length", MakeRgb(0, 0, 155), kStyleBarsMultiColor, &filter, 1);
    AddTraceGraph(*AddArea(frame, "", true), 3, "Bus usage", MakeRgb(0, 155, 155), kStyleBarsSingleColor, &filter, 1);
    AddDeviceAreas(doc, frame, filter, "");
    return 1;
  }

  CBUView* packets = AddArea(frame, "Packet length", true);
  CBUView* data = AddArea(frame, "Data length", false);
  CBUView* usage = AddArea(frame, "Bus usage", true);
  for (int c = 0; c < 2; ++c) {
    // The header may list two channels while only one was recorded; the other then gets no graphs.
    if ((m & (1u << c)) == 0) continue;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " Ch:%ld", static_cast<long>(c));
    CUsbDisplayOptions filter;
    filter.ChannelHiding[1 - c] = 1;
    auto* thing = new CChannelSearchableThing();
    // The mask selects all channels but c: for channel 0 it is 0xFFFFFFFE. As matches are hidden,
    // only channel c remains.
    thing->SetMethod(new CUsbChannelSearchMethod(~(1u << c)));
    HidingOf(filter).AddSearchableThing(thing);
    // Channel 0 uses entries 0 and 1, channel 1 entries 1 and 2. The shared entry 1 never meets
    // itself in one area, as it colours data length for one channel and packet length or bus usage
    // for the other.
    const COLORREF f = GraphTableColour(c);
    const COLORREF g = GraphTableColour(c + 1);
    AddTraceGraph(*packets, 1, std::string("Packet length") + suffix, f, kStyleLine, &filter, 1);
    AddTraceGraph(*data, 2, std::string("Data length") + suffix, g, kStyleLine, &filter, 1);
    AddTraceGraph(*usage, 3, std::string("Percent of bus used") + suffix, f, kStyleLine, &filter, 1);
    // The same graphs again as bars, each alone in a hidden area, since the shared areas draw the
    // channels as lines over each other.
    AddTraceGraph(*AddArea(frame, "", false), 1, std::string("Packet length") + suffix, f, kStyleBarsMultiColor,
                  &filter, 1);
    AddTraceGraph(*AddArea(frame, "", false), 2, std::string("Data length") + suffix, g, kStyleBarsMultiColor, &filter,
                  1);
    // Runs once per recorded channel, so each has its own shared device area, told apart by the
    // suffix.
    AddDeviceAreas(doc, frame, filter, suffix);
  }
  return 1;
}

std::uint32_t GraphAreaMenuCommand(const GraphAreaMenuItem& item) {
  // Templates and area toggles have separate command ranges; the item's index is the offset in its
  // range, and a kind other than the template falls into the toggle range.
  const std::uint32_t first =
      item.kind == GraphAreaMenuItem::kNewAreaTemplate ? kCmdFirstNewAreaTemplate : kCmdFirstAreaToggle;
  return first + static_cast<std::uint32_t>(item.index);
}
