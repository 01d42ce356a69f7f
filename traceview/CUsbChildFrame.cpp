/*
 * Builds the windows that a USB document's frame holds: the trace view, the script editor and the
 * bus-utilisation graphs. The constructor makes the frame's own copy of the display options and
 * sets the opening state of the levels from it. The editor and the graphs reach the trace view
 * through callbacks, which look up the view, document or pane again at each call and do nothing,
 * or return false, when it is absent. A document of the wrong kind is left to the base class.
 */
#include "traceview/CUsbChildFrame.h"

#include <filesystem>
#include <map>
#include <optional>

#include "controls/CCoreDockingControlBar.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "displayoptions/GroupTables_p.h"
#include "documents/CAnalyzerDoc.h"
#include "generator/CUsbGenDocument.h"
#include "generator/ui/CGenCodeFrame.h"
#include "graphs/usb/CTraceBUFrame.h"
#include "platform/core/MessageBox.h"
#include "trace/CTraPool.h"
#include "traceview/CRangeDlg.h"
#include "traceview/CTraceView.h"
#include "trace/CViewSettings.h"
#include "traceview/CTraceViewRowFactory.h"
#include "traceview/CUsbTraceView.h"

namespace {

constexpr std::uint32_t kScriptInfoViewFlag = 0x100;

}  // namespace

CUsbChildFrame::CUsbChildFrame(const CUsbDisplayOptions* defaults) {
  // The copy comes first because the level settings below are read from it: levels 0 and 1 follow
  // ExpandDataFields, and level 3 gets its flag from ExpandScriptInfo.
  displayOptions_ = std::make_unique<CUsbDisplayOptions>(defaults);
  CreateLevelModel();
  // Packet data fields and script-decoded information open as the options
  // say by default.
  GetViewSettings()->SetLevelDisplayFlags(0, displayOptions_->ExpandDataFields != 0);
  GetViewSettings()->SetLevelDisplayFlags(1, displayOptions_->ExpandDataFields != 0);
  displayOptions_->SetLevelViewFlags(3, kScriptInfoViewFlag, displayOptions_->ExpandScriptInfo);
}

CUsbChildFrame::~CUsbChildFrame() = default;

platform::View* CUsbChildFrame::CreateTraceView() {
  // The USB documents' rows and the end of their hiding pass come from the
  // trace view's library.
  InstallUsbTraceRowFactory();
  InstallUsbQuickHidingHook();
  return new CUsbTraceView;
}

QWidget* CUsbChildFrame::CreateScriptEditorFrame() {
  auto* document = dynamic_cast<CUsbGenDocument*>(GetAnalyzerDoc());
  if (document == nullptr) return CChildFrame::CreateScriptEditorFrame();
  auto* frame = new CGenCodeFrame(document);
  // Word backgrounds in the colours of the display options' groups.
  if (CUsbDisplayOptions* options = GetDisplayOptions()) {
    std::map<std::string, QColor> colours;
    const CColorGroupsDisplayOptions& groups = options->UsbCellOptions.UsbColorGroups;
    // Generic groups are entered first, so a specific group of the same name replaces the generic
    // colour in the map.
    for (bool generic : {true, false}) {
      for (int i = 0; const ColorGroupDesc* desc = groups.GetDescriptor(i, generic); ++i) {
        // A COLORREF keeps red in its low byte: 0x00FF8000 gives red 0, green 128 and blue 255.
        const COLORREF c = groups.GetGroupColor(desc->id);
        colours[desc->name] = QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                                     static_cast<int>((c >> 16) & 0xFF));
      }
    }
    // The resolver holds its own copy of the map, so a colour changed in the options later does
    // not reach an editor that is already open. A group missing from the map gives no colour.
    frame->SetColourResolver([colours](const std::string& group) -> std::optional<QColor> {
      auto it = colours.find(group);
      if (it == colours.end()) return std::nullopt;
      return it->second;
    });
  }
  // The handlers keep a pointer to this child frame, so they must not be called after it is
  // destroyed. A packet number becomes an item index on level 0.
  frame->SetJumpHandler([this](int packet) {
    if (auto* view = dynamic_cast<CTraceView*>(GetTraceView()))
      view->GoToItem(MakeItemId(0, static_cast<std::uint32_t>(packet)), true);
  });
  // The bar's caption names the script's file.
  frame->SetCaptionHandler([this](const std::string& scriptPath) {
    if (CCoreDockingControlBar* pane = GetScriptEditorPane())
      pane->setWindowTitle(CGenCodeFrame::CaptionText("Generation Script Editor", scriptPath));
  });
  if (!document->Model().Errors().empty()) frame->ShowErrors(true);
  return frame;
}

QWidget* CUsbChildFrame::CreateBusUtilizationFrame() {
  CAnalyzerDoc* document = GetAnalyzerDoc();
  if (document == nullptr || IsGeneratorDocument()) return CChildFrame::CreateBusUtilizationFrame();
  auto* frame = new CTraceBUFrame(*document);
  frame->fileName = std::filesystem::path(document->GetPathName()).filename().string();
  frame->LoadSettings();
  // When this returns false, first and last keep their old values; that happens without a trace
  // pool, on a cancelled dialog or when an end has no packet. If one item covering packets 10 to
  // 14 is chosen for both ends, the result is 10 and 14.
  frame->selectRange = [this, frame](std::int32_t& first, std::int32_t& last) {
    CAnalyzerDoc* doc = GetAnalyzerDoc();
    CTraPool* store = doc != nullptr ? doc->GetTraPool() : nullptr;
    if (store == nullptr) return false;
    CRangeDlg dialog(frame, doc, "Select range", doc->GetFirstShownItem(), doc->GetLastShownItem());
    if (dialog.DoModal() != platform::IDOK) return false;
    // The packets the chosen items begin and end with.
    const LevelItemId from = GetFirstLeafOfItem(*store, dialog.GetFrom());
    const LevelItemId to = store->GetLastLeaf(dialog.GetTo());
    if (from == kNoItem || to == kNoItem) return false;
    first = static_cast<std::int32_t>(ItemIndex(from));
    last = static_cast<std::int32_t>(ItemIndex(to));
    return true;
  };
  // "Zoom to Trace View": the packets from the first row the trace view
  // shows to the last.
  frame->traceViewPackets = [this](std::int32_t& first, std::int32_t& last) {
    auto* view = dynamic_cast<CTraceView*>(GetTraceView());
    CAnalyzerDoc* doc = GetAnalyzerDoc();
    CTraPool* store = doc != nullptr ? doc->GetTraPool() : nullptr;
    if (view == nullptr || store == nullptr || view->GetTopItem() == kNoItem) return false;
    // With no last painted row, the top row serves as both ends of the range.
    const LevelItemId lastRow = view->GetLastPaintedItem() != kNoItem ? view->GetLastPaintedItem() : view->GetTopItem();
    const LevelItemId from = GetFirstLeafOfItem(*store, view->GetTopItem());
    const LevelItemId to = store->GetLastLeaf(lastRow);
    if (from == kNoItem || to == kNoItem) return false;
    first = static_cast<std::int32_t>(ItemIndex(from));
    last = static_cast<std::int32_t>(ItemIndex(to));
    return true;
  };
  // The number is used as a complete item id here, whereas the editor's jump handler builds one
  // for level 0.
  frame->goToItem = [this](std::int32_t item) {
    if (auto* view = dynamic_cast<CTraceView*>(GetTraceView())) view->GoToItem(static_cast<LevelItemId>(item), true);
  };
  auto* bar = new CBUBar(frame);
  bar->setObjectName("BU");
  // The document is loaded by the time the pane first shows; the pane's
  // floating window names it.
  bar->onFirstShow = [this, bar, frame] {
    if (CAnalyzerDoc* doc = GetAnalyzerDoc()) bar->SetDocumentTitle(doc->GetTitle());
    frame->SetUp();
    frame->BuildGraphs();
  };
  return bar;
}
