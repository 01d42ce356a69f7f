// Fakes for the row and cell tests: a trace view that answers from fields,
// a document with markers and a trigger, and a row whose cells a test
// builds. Pixel helpers read a MemoryDc back.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <QImage>

#include "displayoptions/CUsbDisplayOptions.h"
#include "platform/ui/Dc.h"
#include "platform/ui/QtSupport.h"
#include "traceview/COutlineTracker.h"
#include "traceview/CTraceLine.h"
#include "documents/CTraceRowDocument.h"
#include "traceview/CTraceRowHost.h"
#include "packetkinds/CFieldNameTable.h"
#include "packetkinds/UsbFieldNameData.h"

// Lets row and cell code run without a real trace window or document. FakeRowDocument and
// FakeTraceView answer queries mostly from public fields that a test sets directly, and calls that
// report something, such as tips and the chosen colour, are stored in fields for the test to read.
// The view hands out its own document, options and tracker. TestRow defers its content to a
// callback that runs when the row builds its cells. FieldNamesInstalled sets the shared field-name
// table for as long as it lives, and the last two helpers turn a painted MemoryDc into colours to
// compare.
class FakeRowDocument : public CTraceRowDocument {
 public:
  CTraPool* GetTraPool() override { return pool; }
  // Presence of the key decides, so a marker with an empty text still counts, although
  // GetMarkerText then returns the same as for no marker.
  bool HasMarker(LevelItemId item) override { return markers.count(item) != 0; }
  std::string GetMarkerText(LevelItemId item) override {
    auto it = markers.find(item);
    return it == markers.end() ? std::string() : it->second;
  }
  int GetMarkerCount() override { return static_cast<int>(markers.size()); }
  std::int32_t GetTriggerPacket() override { return trigger; }
  std::uint32_t GetRecordedChannelMask() override { return channelMask; }
  bool IsRecordedWithDataTruncation() override { return truncated; }

  // Not owned; GetTraPool returns null until a test sets it.
  CTraPool* pool = nullptr;
  std::map<LevelItemId, std::string> markers;
  // Matches no packet number, so no packet is the trigger by default.
  std::int32_t trigger = -1;
  std::uint32_t channelMask = 1;
  bool truncated = false;
};

class FakeTraceView : public CTraceRowHost {
 public:
  // Switched on explicitly so that tests reading the recorded tips do not depend on the default of
  // the options.
  FakeTraceView() { options.EnableTips = 1; }

  CTraceRowDocument* GetRowDocument() override { return &document; }
  CDisplayOptions* GetDisplayOptions() override { return &options; }
  bool HasLevelModel() override { return levelModel; }
  std::uint8_t GetItemViewFlags(LevelItemId item) override {
    // Uses find rather than operator[] so that asking about an unknown item gives 0 without adding
    // an entry.
    auto it = flags.find(item);
    return it == flags.end() ? 0 : it->second;
  }
  int GetItemDepth(LevelItemId item) override {
    auto it = depths.find(item);
    return it == depths.end() ? 0 : it->second;
  }
  std::string GetTreePrefix(LevelItemId item) override {
    auto it = prefixes.find(item);
    return it == prefixes.end() ? std::string() : it->second;
  }
  int GetRowHeight() override { return rowHeight; }
  platform::Rect GetTraceArea() override { return area; }
  int GetHorizontalScrollPosition() override { return scroll; }
  bool IsRectVisible(const platform::Rect& r) override {
    // Rectangles that merely touch do not overlap: with paintArea.right at 100, a rectangle whose
    // left is 100 is not visible, one starting at 99 can be.
    return r.left < paintArea.right && r.right > paintArea.left && r.top < paintArea.bottom && r.bottom > paintArea.top;
  }
  void AddTipTool(CInfoTipWnd*, const std::string& text, const platform::Rect& rect) override {
    tips.emplace_back(text, rect);
  }
  bool GetVisiblePinnedTipRect(platform::Rect& rect) override {
    // An empty rectangle stands for "no pinned tip"; the caller's rect is then left unwritten.
    if (pinnedTip.IsEmpty()) return false;
    rect = pinnedTip;
    return true;
  }
  CTraceLine* GetNextRow(const CTraceLine*) override { return nextRow; }
  CBusTimeStamp GetTimeReference() override { return timeReference; }
  bool IsSearchForward() override { return searchForward; }
  bool IsDebugMode() override { return debug; }
  COutlineTracker* GetOutlineTracker() override { return &tracker; }
  platform::Wnd* GetViewWindow() override { return window; }
  platform::FontDesc GetRowFont() override { return rowFont; }
  platform::FontDesc GetDataFont() override { return dataFont; }
  const platform::MemoryDc* GetTracePicture() override { return picture; }
  // One colour for the whole picture; the position is ignored.
  COLORREF GetTraceColorAt(int x, int y) override { return traceColor; }
  void SetChosenColor(COLORREF color) override { chosenColor = color; }

  CUsbDisplayOptions options;
  FakeRowDocument document;
  // The tracker receives this view while the fields declared below are not yet initialised, so its
  // constructor may keep the pointer but must not query the view.
  COutlineTracker tracker{this};
  bool levelModel = true;
  std::map<LevelItemId, std::uint8_t> flags;
  std::map<LevelItemId, int> depths;
  std::map<LevelItemId, std::string> prefixes;
  int rowHeight = 18;
  platform::Rect area{0, 0, 800, 600};
  // Far larger than the trace area, so ordinary rectangles count as visible until a test narrows
  // it.
  platform::Rect paintArea{-100000, -100000, 100000, 100000};
  int scroll = 0;
  std::vector<std::pair<std::string, platform::Rect>> tips;
  platform::Rect pinnedTip;
  CTraceLine* nextRow = nullptr;
  CBusTimeStamp timeReference;
  bool searchForward = true;
  bool debug = false;
  platform::Wnd* window = nullptr;
  platform::FontDesc rowFont;
  platform::FontDesc dataFont;
  const platform::MemoryDc* picture = nullptr;
  COLORREF traceColor = 0xE0E0E0;
  // A COLORREF colour uses only the low 24 bits, so this value shows that SetChosenColor was not
  // called.
  COLORREF chosenColor = 0xFFFFFFFF;
};

// A row of a higher level whose cells the test adds in `build`.
class TestRow : public CTraLineBase {
 public:
  TestRow(LevelItemId item, std::function<void(TestRow&)> build = {}, bool marker = false, int channel = 0)
      : CTraLineBase(item, 0, marker, channel), build_(std::move(build)) {}

  const std::uint8_t* GetDataPointer() override { return nullptr; }
  int GetDataLength() override { return 0; }
  void GetDataTitle(std::string& out) override { out.clear(); }
  void BuildCells() override {
    // Calling an empty std::function throws, so a row made without a callback simply gets no
    // cells.
    if (build_) build_(*this);
  }

 private:
  std::function<void(TestRow&)> build_;
};

// Installs the USB field-name table for one test.
class FieldNamesInstalled {
 public:
  FieldNamesInstalled() { SetFieldNameTable(&UsbFieldNameTable()); }
  // Resets to null instead of restoring an earlier table, so two of these must not overlap: the
  // first to end would remove the table for the other.
  ~FieldNamesInstalled() { SetFieldNameTable(nullptr); }
};

inline QImage Picture(platform::MemoryDc& dc) { return dc.Take().toImage(); }
// Gives the pixel in COLORREF order, red in the low byte, so pure red compares equal to 0x0000FF.
inline COLORREF PixelAt(const QImage& image, int x, int y) { return platform::FromQColor(image.pixelColor(x, y)); }
