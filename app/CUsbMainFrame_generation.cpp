// The USB main frame's traffic generation: commands 9012, 9639, 9013,
// 33095, 33096 and 33133 with their update rules, the generation control
// fed from the active generator document and the program's settings, and
// the hardware poll of the 500 ms timer.
#include "app/CAnalyzerApp.h"
#include "app/CGenRepeatModeDlg.h"
#include "app/CUsbMainFrame.h"
#include "controls/ToolbarImages.h"
#include "device/CAnalyzerDevice.h"
#include "documents/CommandIds.h"
#include "generator/CGenCompiler.h"
#include "generator/CGenerationControl.h"
#include "generator/CUsbGenDocument.h"
#include "generator/ui/CGenControls.h"
#include "platform/core/MessageBox.h"

namespace {

CUsbGenDocument* ActiveGeneratorDocument(platform::Document* document) {
  return dynamic_cast<CUsbGenDocument*>(document);
}

}  // namespace

// Creates the control on first use and refreshes its device and settings on every call, so a
// replaced device or a changed debug setting reaches it the next time anyone asks. Code that only
// wants to look at the state reads generation_ directly, which avoids creating a control.
gen::CGenerationControl& CUsbMainFrame::Generation() {
  if (!generation_) generation_ = std::make_unique<gen::CGenerationControl>(GetCurrentAnalyzerDevice());
  generation_->SetDevice(GetCurrentAnalyzerDevice());
  gen::GenerationSettings& s = generation_->Settings();
  // Until the recording options carry the generation settings, both
  // channels detect their speed and the unit emulates a host.
  s.autoDetect[0] = s.autoDetect[1] = true;
  const CAnalyzerApp* app = CAnalyzerApp::Current();
  s.debug = app != nullptr && app->GetMiscSettings().debug != 0;
  s.automation = automationCallActive;
  return *generation_;
}

void CUsbMainFrame::FeedActiveGenerator() {
  gen::CGenerationControl& g = Generation();
  CUsbGenDocument* doc = ActiveGeneratorDocument(GetActiveAnalyzerDoc());
  // Without an active generator document the control keeps the script and repeat count it was
  // given before.
  if (doc == nullptr) return;
  gen::GenerationScript script;
  script.path = doc->ScriptPath();
  // What the editor shows is what is downloaded, saved or not.
  script.text = doc->EditedText(doc->ScriptPath());
  script.frameAware = doc->Model().FrameAware();
  script.hasErrors = !doc->Model().Errors().empty();
  g.SetScript(script);
  int on = 0, infinite = 0, count = 1;
  GetRepeatMode(on, infinite, count);
  // The two flags and the count become one number: off gives 1 whatever the other values are,
  // endless gives -1, and otherwise the count is passed, so on with a count of 5 gives 5.
  g.SetRepeatCount(!on ? 1 : infinite ? -1 : count);
}

int CUsbMainFrame::StartStopGeneration(int stop) {
  gen::CGenerationControl& g = Generation();
  // The script is fed only while idle; a running or paused generation is not handed a new one by
  // this call.
  if (g.State() == gen::kGenIdle) FeedActiveGenerator();
  const int code = g.StartStopGeneration(stop != 0);
  // Copies the state at once, so the frame does not wait for the next PollHardware to see the
  // change.
  generationState_ = g.State();
  return code;
}

// The control takes the mode before the document is checked, so it stays set even when 7 (not a
// generator document) or 14 (the modes differ) is returned. Only the lowest bit is compared: mode
// 3 gives 3 & 1 = 1 and matches a frame-aware script.
int CUsbMainFrame::SelectGenerationMode(int mode, platform::Document* document) {
  gen::CGenerationControl& g = Generation();
  g.SetGenerationMode(mode);
  CUsbGenDocument* doc = ActiveGeneratorDocument(document);
  if (doc == nullptr) return 7;
  return (doc->Model().FrameAware() ? 1 : 0) == (mode & 1) ? 0 : 14;
}

void CUsbMainFrame::OnGeneratorScriptSaved() {
  // Without a control there is nothing to mark; the first start feeds the script anyway.
  if (generation_) generation_->ImageChanged();
}

void CUsbMainFrame::PollHardware() {
  // Polling never creates the control: until something has called Generation() there is no state
  // to follow.
  if (!generation_ || GetCurrentAnalyzerDevice() == nullptr) return;
  generation_->Poll();
  generationState_ = generation_->State();
}

void CUsbMainFrame::ShowTrafficLight(int state) {
  // D idle; C and A in turn while generating; C and B in turn while paused.
  const bool even = generatorBlinkCounter_ % 2 == 0;
  // The choice starts at the idle picture, 3. While running, an even blink counter gives 2 and an
  // odd one 0; while paused, they give 2 and 1.
  int choice = 3;
  if (state == gen::kGenRunning) choice = even ? 2 : 0;
  else if (state == gen::kGenPaused) choice = even ? 2 : 1;
  // Update handlers call this repeatedly, so an unchanged picture must cost nothing.
  if (choice == shownGeneratorImage_) return;
  shownGeneratorImage_ = choice;
  ToolbarImages& kit = ToolbarImages::Kit();
  const int index = kit.GetCommandImage(kCmdGenerateStartStop);
  const QImage& copy = RecolouredImages(choice);
  const QSize size = kit.ImageSize();
  if (index < 0 || copy.isNull()) return;
  // The recoloured strip is cut at the same cell as the kit's own: with cells 16 wide, index 5
  // starts at x = 80.
  kit.SetCell(index, copy.copy(index * size.width(), 0, size.width(), size.height()));
  RefreshToolbarImage(index);
}

void CUsbMainFrame::RegisterGenerationCommands() {
  auto startStop = [this](bool stop) {
    if (Generation().State() == gen::kGenIdle) {
      // The combo is normalised before the feed, because FeedActiveGenerator reads the repeat
      // settings.
      if (auto* combo = findChild<CRepeatComboButton*>()) combo->Normalize();
      FeedActiveGenerator();
    }
    StartStopGeneration(stop ? 1 : 0);
  };
  OnCommandId(kCmdGenerateStartStop, [startStop] { startStop(false); });
  OnCommandId(kCmdGenerateStart, [startStop] { startStop(true); });
  auto startUpdate = [this](platform::CmdUI& ui) {
    const int state = generation_ ? generation_->State() : gen::kGenIdle;
    // The button's update pass also drives the blinking, so the picture changes only as often as
    // updates run.
    ShowTrafficLight(state);
    if (state == gen::kGenRunning || state == gen::kGenPaused) {
      ui.Enable(true);
      ui.SetCheck(1);
      ui.SetText("&Stop");
      return;
    }
    // Despite its name, this tells only that the active document is a generator document, not that
    // its script compiles.
    const bool compiled = ActiveGeneratorDocument(GetActiveAnalyzerDoc()) != nullptr;
    ui.Enable(compiled);
    ui.SetCheck(0);
    ui.SetText(compiled ? "&Start" : "&Stop");
  };
  OnUpdateId(kCmdGenerateStartStop, startUpdate);
  OnUpdateId(kCmdGenerateStart, startUpdate);
  OnCommandId(kCmdGenerateRepeat, [this] {
    auto* combo = findChild<CRepeatComboButton*>();
    if (combo != nullptr) combo->Normalize();
    CGenRepeatModeDlg dlg(repeatOn_, repeatForever_, repeatCount_, this);
    // Cancelling leaves both the repeat settings and the combo's count as they were.
    if (dlg.DoModal() != platform::IDOK) return;
    dlg.GetValues(&repeatOn_, &repeatForever_, &repeatCount_);
    if (combo != nullptr) combo->SetRepeatCount(repeatForever_ ? -1 : repeatOn_ ? repeatCount_ : 1);
  });
  OnUpdateId(kCmdGenerateRepeat, [this](platform::CmdUI& ui) {
    const int state = generation_ ? generation_->State() : gen::kGenIdle;
    // Emulation mode 1 rules out repeating; before a control exists the mode counts as not set.
    const bool device = generation_ && generation_->Settings().emulationMode == 1;
    ui.Enable(ActiveGeneratorDocument(GetActiveAnalyzerDoc()) != nullptr && state == gen::kGenIdle && !device);
  });
  auto switchMode = [this](bool frameAware) {
    CUsbGenDocument* doc = ActiveGeneratorDocument(GetActiveAnalyzerDoc());
    // Choosing the mode already in force does nothing, which spares reading the script again.
    if (doc == nullptr || doc->Model().FrameAware() == frameAware) return;
    // The model must have its new mode before the document is reopened below, since the rows are
    // read to suit it.
    doc->Model().SetFrameAware(frameAware);
    Generation().SetGenerationMode(frameAware ? 1 : 0);
    // The rows follow the mode: the document reads its script again.
    doc->OnOpenDocument(doc->ScriptPath());
  };
  OnCommandId(kCmdFrameAwareMode, [switchMode] { switchMode(true); });
  OnCommandId(kCmdBitstreamMode, [switchMode] { switchMode(false); });
  OnUpdateId(kCmdFrameAwareMode, [this](platform::CmdUI& ui) {
    CUsbGenDocument* doc = ActiveGeneratorDocument(GetActiveAnalyzerDoc());
    ui.Enable(doc != nullptr);
    ui.SetCheck(doc != nullptr && doc->Model().FrameAware() ? 1 : 0);
  });
  OnUpdateId(kCmdBitstreamMode, [this](platform::CmdUI& ui) {
    CUsbGenDocument* doc = ActiveGeneratorDocument(GetActiveAnalyzerDoc());
    const bool device = generation_ && generation_->Settings().emulationMode == 1;
    // Unlike the frame-aware command, this one is also disabled in emulation mode 1.
    ui.Enable(doc != nullptr && !device);
    ui.SetCheck(doc != nullptr && !doc->Model().FrameAware() ? 1 : 0);
  });
  OnCommandId(kCmdCheckSyntax, [this] {
    CUsbGenDocument* doc = ActiveGeneratorDocument(GetActiveAnalyzerDoc());
    if (doc == nullptr) return;
    const gen::GenerationSettings& s = Generation().Settings();
    // The divider is raised to at least 1, so a setting of 0 compiles as 1.
    gen::CGenCompiler compiler(doc->ScriptPath(), doc->Model().FrameAware(), std::max(1, s.slowClockDivider), true,
                               s.emulationMode == 1, 0);
    // The check reads what the editor shows, saved or not, on a job thread
    // with the progress window.
    if (std::optional<std::string> text = doc->EditedText(doc->ScriptPath())) compiler.SetSourceText(*text);
    // The job holds the compiler by reference and Failed() is read straight afterwards, so
    // RunCompileJob has to return only once compiling has ended.
    gen::RunCompileJob([&] { compiler.Compile(false); });
    if (compiler.Failed())
      platform::MessageBox("Please fix the errors before attempting to download.", platform::MB_ICONWARNING);
    else
      platform::MessageBox("Syntax Checked.");
  });
  OnUpdateId(kCmdCheckSyntax, [this](platform::CmdUI& ui) {
    ui.Enable(ActiveGeneratorDocument(GetActiveAnalyzerDoc()) != nullptr);
  });
}
