// Fixtures of the trace-view tests: a trace document of synthetic packets
// whose rows are plain test rows, a child frame that owns the level model and
// the display options and broadcasts to the view, and a harness that puts
// them together and runs the view's first update.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QWidget>

#include "displayoptions/CUsbDisplayOptions.h"
#include "platform/ui/Wnd.h"
#include "tools/tracetool/ToolTraceFile.h"
#include "tools/tracetool/TraceTool.h"
#include "trace/CTraPool.h"
#include "trace/CViewSettings.h"
#include "trace/CViewSettingsServices.h"
#include "trace/LargeBlock.h"
#include "search/CSearchOptions.h"
#include "traceview/CTraceView.h"
#include "traceview/CTraceViewServices.h"
#include "traceview/CTraceViewFrameLink.h"
#include "traceview/tests/RowTestSupport_p.h"
#include "tools/testsupport/TestFolder.h"

namespace traceview_test {

inline LevelItemId P(std::uint32_t i) { return MakeItemId(0, i); }
inline LevelItemId T(std::uint32_t i) { return MakeItemId(1, i); }

// A file in a private folder that goes when the program ends.
inline std::string TempPath(const std::string& name) {
  return testsupport::ProcessPath(name);
}

// A trace document whose rows show a caption cell "Packet" (or "Trans") with
// the item's index, and, when a test asks, cells of its own.
class ViewTestDocument : public CToolTraceFile {
 public:
  explicit ViewTestDocument(const std::string& path) : CToolTraceFile(path) { SetAutoDelete(false); }

  CTraceLine* CreateItemLine(LevelItemId item) override {
    ++rowsMade;
    auto build = [this, item](TestRow& row) {
      auto* cell = new CCell(&row, CellKind::kItemNumber + ItemLevel(item), CellKind::kChannelValue);
      cell->SetCaptionText(ItemLevel(item) == 0 ? "Packet" : "Trans");
      cell->SetValueText(std::to_string(ItemIndex(item)));
      row.AddCell(cell);
      if (extraCells) extraCells(row);
    };
    return new TestRow(item, build, HasMarker(item), 0);
  }

  std::function<void(TestRow&)> extraCells;
  int rowsMade = 0;
};

// The level model's view of the document.
class ModelDocument : public CViewSettingsDocument {
 public:
  explicit ModelDocument(CAnalyzerDoc& document) : document_(document) {}
  CTraPool* GetStore() override { return document_.GetTraPool(); }
  CTraPool* EnsureStore() override { return document_.EnsureTraPool(); }
  std::uint32_t GetPacketCount() override {
    return document_.GetHeader() != nullptr ? document_.GetHeader()->GetItemCount() : 0;
  }
  void PostDecodeJob(LevelMask) override {}
  void BuildLevelsNow(LevelMask) override {}
  void ApplyHiding(CSearchOptions*, CViewSettings& model) override {
    ++hidingPasses;
    model.RequestRebuild();
  }
  void PostNavigatorJob() override {}
  LevelItemId GetFirstShownItem() override { return document_.GetFirstShownItem(); }
  LevelItemId GetLastShownItem() override { return document_.GetLastShownItem(); }
  int hidingPasses = 0;

 private:
  CAnalyzerDoc& document_;
};

// The display options as the level model sees them: the built-in decoder
// levels are not built (the test document has no decoders).
class ModelOptions : public CViewSettingsOptions {
 public:
  explicit ModelOptions(CDisplayOptions& options) : options_(options) {}
  std::uint32_t GetFlagWord() const override { return 0x10; }
  std::uint32_t GetInitialLevelFlags(int level) const override { return level == 0 ? 0 : ViewFlag::kExpand; }
  bool IsLevelExpandedByDefault(int) const override { return true; }
  void SetLevelExpandOption(int, bool) override {}
  void SetLevelDisplayFlag(int, bool) override {}
  bool IsLevelFlagged(int, int) const override { return false; }
  void SetVisibleLevels(LevelMask levels) override { options_.SetVisibleLevels(levels.Bits()); }
  CSearchOptions* GetHidingCriteria() const override { return options_.GetHidingCriteria(); }

 private:
  CDisplayOptions& options_;
};

// A child frame: owns the options and the level model, holds the view and
// hands the model's broadcasts to it.
class TestFrame : public QWidget, public platform::Wnd, public CTraceViewFrameLink {
 public:
  TestFrame() : platform::Wnd(this), modelOptions(options), model(this, &modelOptions) {
    resize(800, 600);
    OnMessage(kMsgPostedBroadcast, [this](platform::WPARAM w, platform::LPARAM) {
      const auto* record = reinterpret_cast<const ViewBroadcast*>(w);
      BroadcastToPanes(record->message, record->wParam, record->lParam);
      return platform::LRESULT{0};
    });
  }

  CViewSettings* GetViewSettings() override { return &model; }
  CDisplayOptions* GetDisplayOptions() override { return &options; }
  void BroadcastToPanes(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) override {
    broadcasts.push_back(message);
    if (view != nullptr && deliver) view->DispatchMessage(message, wParam, lParam);
  }
  void AttachDocumentToLevelModel() override {
    if (document != nullptr) {
      modelDocument = std::make_unique<ModelDocument>(*document);
      model.Attach(modelDocument.get());
    }
  }
  void SetNavigatorPosition(int position, LevelItemId packet) override {
    navigatorPosition = position;
    navigatorPacket = packet;
  }
  void SetNavigatorSamples(const std::vector<LevelItemId>& table) override { samples = table; }

  CUsbDisplayOptions options;
  ModelOptions modelOptions;
  CViewSettings model;
  std::unique_ptr<ModelDocument> modelDocument;
  CAnalyzerDoc* document = nullptr;
  CTraceView* view = nullptr;
  bool deliver = true;
  std::vector<std::uint32_t> broadcasts;
  int navigatorPosition = -1;
  LevelItemId navigatorPacket = kNoItem;
  std::vector<LevelItemId> samples;
};

// Lets queued messages and the level model's job run out.
inline void Settle(CViewSettings& model) {
  for (int i = 0; i < 2000; ++i) {
    QCoreApplication::processEvents();
    if (!model.IsJobRunning()) {
      QCoreApplication::processEvents();
      if (!model.IsJobRunning()) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// SOF packets 0..n-1 with an optional trigger packet.
inline std::string SofText(std::uint32_t n) {
  std::string text = "speed fs\n";
  text.reserve(n * 12);
  for (std::uint32_t i = 0; i < n; ++i) text += "SOF " + std::to_string(i & 0x7FF) + "\n";
  return text;
}

// A document of n packets in a frame with a view of 800 x 600 pixels after
// its first update.
class ViewHarness {
 public:
  explicit ViewHarness(std::uint32_t packets, std::int32_t trigger = -1, const std::string& name = "view.usb",
                       std::function<void(ViewHarness&)> beforeUpdate = {}) {
    static int serial = 0;
    auto made = std::make_unique<ViewTestDocument>(TempPath(std::to_string(++serial) + name));
    document = made.get();
    owned = std::move(made);
    std::string error;
    ok = WriteSynthTrace(SofText(packets), *document, 12, &error);
    if (!ok) return;
    if (trigger >= 0) document->GetHeader()->SetTriggerItem(trigger);
    Show(beforeUpdate);
  }
  // A view of a document that the caller opened.
  explicit ViewHarness(std::unique_ptr<CAnalyzerDoc> opened) : owned(std::move(opened)) {
    ok = owned != nullptr;
    if (ok) Show({});
  }

  void Show(const std::function<void(ViewHarness&)>& beforeUpdate) {
    // The search options are the process's: each view starts from their
    // defaults (forward), whatever an earlier test left.
    if (CSearchOptions* search = GetTraceViewServices().GetSearchOptions()) search->Reset(0);
    owned->EnsureTraPool();
    frame = std::make_unique<TestFrame>();
    frame->document = owned.get();
    view = new CTraceView(frame.get());
    view->resize(800, 600);
    frame->view = view;
    view->SetFrameLink(frame.get());
    owned->AddView(view);
    if (beforeUpdate) beforeUpdate(*this);
    view->OnInitialUpdate();
    Settle(frame->model);
  }
  ~ViewHarness() {
    if (frame == nullptr) return;
    frame->model.Stop();
    if (view != nullptr) owned->RemoveView(view);
    frame.reset();
  }

  // Paints the view (as the window system would) and lets messages run.
  void Paint() {
    view->Grab();
    Settle(frame->model);
  }
  std::vector<LevelItemId> RowItems() const {
    std::vector<LevelItemId> items;
    for (int i = 0; i < view->GetRowCount(); ++i) items.push_back(view->GetRow(i)->GetItem());
    return items;
  }

  bool ok = false;
  std::unique_ptr<CAnalyzerDoc> owned;
  ViewTestDocument* document = nullptr;  // when the harness made the document
  std::unique_ptr<TestFrame> frame;
  CTraceView* view = nullptr;
};

}  // namespace traceview_test
