#include "tools/tracetool/PrintCommand.h"

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <utility>

#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CDocJobThread.h"
#include "documents/CUsbTraceFile.h"
#include "documents/CommandIds.h"
#include "packetkinds/CFieldNameTable.h"
#include "packetkinds/UsbFieldNameData.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/ui/Application.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/MdiFrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "tools/tracetool/ItemArgument.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CTraPool.h"
#include "trace/CViewSettings.h"
#include "traceview/CUsbChildFrame.h"
#include "traceview/CUsbTraceView.h"
#include "platform/ui/QtSupport.h"

namespace {

const char kPrintUsage[] = "usage: tracetool print TRACE --from ITEM --to ITEM -o OUT.pdf [--level 0-3]\n"
                           "ITEM is a packet number or LEVEL:INDEX\n";

int Usage(std::ostream& err) {
  err << kPrintUsage;
  return 2;
}

bool ParseItem(const std::string& text, LevelItemId& item) { return ParseItemArgument(text, item, 3); }

// Painting needs a GUI application; none needs a display.
void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "tracetool";
  static char* argv[] = {name, nullptr};
  // Left to the end of the process, as the program leaves its own: a
  // QApplication destroyed among the static objects at exit would warn
  // about the thread storage Qt has already freed.
  platform::EnsureQtApplication(argc, argv);
}

// The trace in the program's trace frame: the main window, the trace
// document template and a frame that starts from the default display
// options, as the program opens a file.
class PrintSession {
 public:
  PrintSession() {
    platform::MarkUiThread();
    SetFieldNameTable(&UsbFieldNameTable());
    defaults_.LoadDefault();
    app_ = std::make_unique<platform::Application>();
    main_ = new platform::MdiFrameWnd;
    main_->resize(1000, 700);
    app_->SetMainWnd(main_);
    app_->AddDocTemplate(new platform::DocTemplate(
        210, "\nUSBVantix\nUSBVantix\nTrace Files (*.usb)\n.usb\nUSBVantix.TraceDocument\nUSB trace file",
        {[] { return new CUsbTraceFile; }, [this] { return new CUsbChildFrame(&defaults_); }, {}}));
  }
  ~PrintSession() {
    app_->CloseAllDocuments(true);
    platform::PumpUiEvents();
    delete main_;
    app_.reset();
    platform::PumpUiEvents();
    SetFieldNameTable(nullptr);
  }

  CUsbTraceView* Open(const std::string& path) {
    if (app_->OpenDocumentFile(path) == nullptr) return nullptr;
    frame_ = dynamic_cast<CChildFrame*>(main_->MDIGetActive());
    if (frame_ == nullptr) return nullptr;
    Settle();
    return dynamic_cast<CUsbTraceView*>(frame_->GetTraceView());
  }
  // The level buttons up to level, as a user clicks them.
  void ShowLevelsUpTo(int level) {
    frame_->OnCommand(kCmdFirstLevel + static_cast<std::uint32_t>(level));
    Settle();
  }

 private:
  // Lets the decoders and the level model finish their work.
  void Settle() {
    for (int i = 0; i < 5; ++i) {
      platform::PumpingWaitUntil([&] { return !frame_->GetViewSettings()->IsJobRunning(); }, 60000);
      CAnalyzerDoc* document = frame_->GetAnalyzerDoc();
      if (document != nullptr && document->GetJobThread() != nullptr)
        document->GetJobThread()->GetSlot(0).WaitIdle(60000);
      platform::PumpUiEvents();
    }
  }

  CUsbDisplayOptions defaults_;
  std::unique_ptr<platform::Application> app_;
  platform::MdiFrameWnd* main_ = nullptr;
  CChildFrame* frame_ = nullptr;
};

// For its lifetime (a trace being opened and printed), the program's
// messages name the file as it was typed: the trace window opens it by its
// full path, as the program opens every file.
class NamedAsTyped : public tools::RetextedMessages {
 public:
  NamedAsTyped(const std::string& typed, const std::string& full)
      : RetextedMessages([typed, full](const platform::MessageBoxRequest& r) {
          std::string text = r.text;
          if (typed != full)
            for (std::size_t at = text.find(full); at != std::string::npos; at = text.find(full, at + typed.size()))
              text.replace(at, full.size(), typed);
          return text;
        }) {}
};

}  // namespace

bool IsPrintCommand(const std::vector<std::string>& args) { return !args.empty() && args[0] == "print"; }

int RunPrintCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string trace, output;
  LevelItemId from = kNoItem, to = kNoItem;
  long level = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size()) {
      output = args[++i];
    } else if (args[i] == "--from" && i + 1 < args.size()) {
      if (!ParseItem(args[++i], from)) return Usage(err);
    } else if (args[i] == "--to" && i + 1 < args.size()) {
      if (!ParseItem(args[++i], to)) return Usage(err);
    } else if (args[i] == "--level" && i + 1 < args.size()) {
      char* end = nullptr;
      const std::string& text = args[++i];
      level = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || level < 0 || level > 3) return Usage(err);
    } else if (trace.empty() && args[i].rfind("-", 0) != 0) {
      trace = args[i];
    } else {
      return Usage(err);
    }
  }
  if (trace.empty() || output.empty() || from == kNoItem || to == kNoItem) return Usage(err);
  // What the other commands refuse is refused before a window opens it: a
  // trace of an earlier analyzer with the hint to convert it (the window's
  // open would ask the program's questions and convert it beside the
  // input), anything else that is no trace in the same words.
  if (!CanReadTraceFile(trace)) return 1;
  EnsureApplication();
  // The trace window stores its panes' places in the program's settings as
  // it closes: the tool leaves the user's settings as they were.
  platform::Profile::User().KeepChangesInMemory();
  const std::string full = platform::DocTemplate::OpenedPath(trace);
  const NamedAsTyped named(trace, full);
  PrintSession session;
  CUsbTraceView* view = session.Open(full);
  if (view == nullptr) return 1;
  if (level > 0) session.ShowLevelsUpTo(static_cast<int>(level));
  CAnalyzerDoc* document = view->GetTraceDocument();
  for (LevelItemId item : {from, to}) {
    CTraPool* store = document->GetTraPool();
    const std::uint32_t count = ItemLevel(item) == 0 ? document->GetHeader()->GetItemCount()
                                : store != nullptr     ? store->GetItemCount(ItemLevel(item))
                                                       : 0;
    if (static_cast<std::uint32_t>(ItemIndex(item)) >= count) {
      err << "Item " << ItemIndex(item) << " is outside the trace (" << count << " items of its level)\n";
      return 1;
    }
  }
  // From before To, as the range dialog gives them.
  if (CTraPool* store = document->GetTraPool(); store != nullptr && store->CompareOrder(from, to) > 0) std::swap(from, to);
  int pages = 0;
  try {
    pages = view->PrintToPdf(output, from, to);
  } catch (const platform::FileException& e) {
    err << "File " << output << " cannot be created: " << e.what() << "\n";
    return 1;
  }
  out << pages << (pages == 1 ? " page\n" : " pages\n");
  return 0;
}
