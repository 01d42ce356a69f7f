/*
 * Puts up one dialog in two layouts and carries out the image downloads started from its buttons.
 * Both layouts share one status label and one progress bar, which the download's callbacks update.
 * A download button passes an index to OnDownload, which picks a table row, asks for a file and
 * sends it to the unit. An engine image is followed by a re-initialisation and a fresh reading of
 * the engine kind into the caller's options; a firmware image ends with a request to replug.
 */
#include "legacy/dravo/UnitSetupDialogs.h"

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "device/DravoUSB.h"
#include "device/DriverTransport.h"
#include "legacy/DravoImageDownload.h"
#include "documents/RecordingOptions.h"
#include "legacy/dravo/CBusResetDlg.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"

namespace legacy {

namespace {

// A wait that keeps the windows painted but lets no input through.
void PaintingSleep(int ms) {
  // Checks the time before each pass, so zero or a negative ms returns at once without handling
  // events. Each pass can take about 20 ms, so the wait may run over by that much.
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    // Qt holds excluded input back rather than dropping it: a click made during the wait can still
    // arrive once events are processed without this flag.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The parent owns the button. The object name "control" plus id follows the same scheme as the
// status label and the progress bar, so controls can be found by number.
QPushButton* Button(QWidget* parent, QLayout* layout, int id, const char* text) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QString("control%1").arg(id));
  layout->addWidget(b);
  return b;
}

}  // namespace

// Only the end of the path is compared: "/opt/USBDravo/bin/USBDravo" with "dravo.rbf" gives
// "/opt/USBDravo/bin/dravo.rbf". The + 1 keeps the slash. A path with any other ending comes back
// unchanged.
std::string DefaultImagePath(const std::string& programPath, const std::string& name) {
  // The image lies beside the program: its file name is replaced. A folder
  // of the same name higher up the path does not count.
  for (const char* program : {"USBDravo", "USBDRAVO"}) {
    const std::string file = std::string("/") + program;
    // The length test must come first: the sizes are unsigned, so for a shorter path the
    // subtraction would wrap and compare would throw.
    if (programPath.size() >= file.size() &&
        programPath.compare(programPath.size() - file.size(), file.size(), file) == 0)
      return programPath.substr(0, programPath.size() - file.size() + 1) + name;
  }
  return programPath;
}

// Keeps a reference to options, which must outlive the dialog because OnDownload writes to it.
CUnitSetupDlg::CUnitSetupDlg(RecordingOptions& options, bool secondary, QWidget* parent)
    : QDialog(parent), options_(options) {
  setObjectName(secondary ? "dialog239" : "dialog145");
  // Built by code after its template, which gives no size.
  platform::SetWindowTemplate(*this, secondary ? 239 : 145, {});
  setWindowTitle(secondary ? "Secondary Recording Channel" : "Analyzer Setup");
  auto* layout = new QVBoxLayout(this);
  // The status text and the progress bar: in the group of the downloads
  // (dialog 145), under the group of the modes (dialog 239).
  status_ = new QLabel(this);
  status_->setObjectName(QString("control%1").arg(kIdcStatusText));
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QString("control%1").arg(kIdcProgress));
  // OnDownload moves the bar by 5 per step, so 24 steps fill it.
  progress_->setRange(0, 120);
  progress_->setValue(0);
  if (secondary) {
    // The explanation wraps in a window of a sensible width.
    for (const char* text :
         {"Select  \"Secondary\"  to replace your Kestralon with one specialized for two channel recording "
          "(dravo_s.rbf). When configured this way, your recording options will be limited and traffic generation "
          "will be disabled.",
          "Selecting \"Primary\" will revert back to the default Kestralon (dravo.rbf)."}) {
      auto* label = new QLabel(QString::fromUtf8(text), this);
      label->setWordWrap(true);
      label->setMinimumWidth(label->fontMetrics().averageCharWidth() * 60);
      layout->addWidget(label);
    }
    auto* group = new QGroupBox("Select Recording Mode", this);
    auto* g = new QVBoxLayout(group);
    connect(Button(group, g, kIdcPrimary, "&Primary"), &QPushButton::clicked, this, [this] { OnDownload(2); });
    connect(Button(group, g, kIdcSecondary, "&Secondary"), &QPushButton::clicked, this, [this] { OnDownload(3); });
    layout->addWidget(group);
    layout->addWidget(status_);
    layout->addWidget(progress_);
  } else {
    connect(Button(this, layout, kIdcResetAnalyzer, "&Reset Analyzer"), &QPushButton::clicked, this,
            [this] { OnResetAnalyzer(); });
    // Kept from the IEEE 1394 analyzer; hidden.
    QPushButton* busReset = Button(this, layout, kIdcForceBusReset, "Force 1394 Bus Reset");
    // An explicit hide keeps the button hidden when the dialog is shown; its handler stays
    // connected.
    busReset->hide();
    connect(busReset, &QPushButton::clicked, this,
            [this] { PerformBusReset("Perform Reset", "Please choose Reset type and press OK", this); });
    auto* group = new QGroupBox("Download new code", this);
    auto* g = new QVBoxLayout(group);
    connect(Button(group, g, kIdcUpdateEngine, "Update &Kestralon"), &QPushButton::clicked, this,
            [this] { OnDownload(0); });
    connect(Button(group, g, kIdcUpdateFirmware, "Update &Firmware"), &QPushButton::clicked, this,
            [this] { OnDownload(1); });
    g->addWidget(status_);
    g->addWidget(progress_);
    layout->addWidget(group);
  }
  // "&Close" (dialog 145), or "&Done" and "&Cancel" side by side (239).
  auto* buttons = new QHBoxLayout;
  // These buttons only close the dialog. A download acts as soon as its own button is clicked, so
  // "&Cancel" does not undo one.
  connect(Button(this, buttons, 1, secondary ? "&Done" : "&Close"), &QPushButton::clicked, this, &QDialog::accept);
  if (secondary) connect(Button(this, buttons, 2, "&Cancel"), &QPushButton::clicked, this, &QDialog::reject);
  layout->addLayout(buttons);
  // The default chooser, which a caller may replace after construction. It splits the proposed
  // path at the last slash: "/opt/x/dravo.rbf" opens folder "/opt/x" with "dravo.rbf" as the file
  // name.
  chooseFile = [](const std::string& title, const std::string& filter, const std::string& initial) {
    platform::FileDialogRequest request;
    request.title = title;
    request.filter = filter;
    const std::size_t slash = initial.find_last_of('/');
    request.initialFolder = slash == std::string::npos ? std::string() : initial.substr(0, slash);
    request.fileName = slash == std::string::npos ? initial : initial.substr(slash + 1);
    // The program folder it starts in does not become the next chooser's.
    request.keepFolder = true;
    const auto paths = platform::RunFileDialog(request);
    return paths.empty() ? std::string() : paths.front();
  };
}

QString CUnitSetupDlg::StatusText() const { return status_->text(); }
int CUnitSetupDlg::ProgressPosition() const { return progress_->value(); }

void CUnitSetupDlg::OnResetAnalyzer() {
  status_->setText("Please wait...");
  const bool ok = ResetAnalyzer();
  status_->setText("");
  if (!ok) platform::MessageBox("The analyzer is not connected!", platform::MB_OK, "No device");
}

// kind indexes the table directly and must be 0 to 3. Rows 0 and 2 propose the same file but
// differ in filter, title and status text.
void CUnitSetupDlg::OnDownload(int kind) {
  static const struct {
    const char* file;
    const char* filter;
    const char* title;
    const char* busy;
  } kinds[] = {
      {"dravo.rbf", "USB Dravo Kestralon files (*.rbf)|*.rbf|", "Select the engine file to download",
       "Updating Kestralon..."},
      {"dravofw.ihx", "USB Dravo Firmware Files (*.ihx)|*.ihx|", "Select the firmware file to download",
       "Updating device firmware..."},
      {"dravo.rbf", "USB Dravo Kestralon files (dravo.rbf)|dravo.rbf|", "Select the normal Kestralon file to download",
       "Updating Kestralon for Normal Recording..."},
      {"dravo_s.rbf", "USB Dravo Kestralon files (dravo_s.rbf)|dravo_s.rbf|",
       "Select the Secondary Channel Kestralon file to download", "Updating Kestralon for Secondary Channel Recording..."},
  };
  const auto& k = kinds[kind];
  const std::string initial =
      DefaultImagePath(QCoreApplication::applicationFilePath().toStdString(), k.file);
  const std::string path = chooseFile ? chooseFile(k.title, k.filter, initial) : std::string();
  // An empty path means the user cancelled, or no chooser is set; nothing has been changed yet.
  if (path.empty()) return;
  ImageDownloadUi ui;
  ui.status = [this](const std::string& text) {
    status_->setText(QString::fromStdString(text));
    // setText only schedules a paint, and the download keeps this handler busy, so the label is
    // painted at once.
    status_->repaint();
  };
  ui.step = [this] { progress_->setValue(std::min(120, progress_->value() + 5)); };
  ui.message = [](const std::string& text, const std::string& caption) {
    platform::MessageBox(text, platform::MB_OK, caption);
  };
  const bool firmware = kind == 1;
  // Any nonzero result stops here, with no re-initialisation and options_ unchanged.
  if (DownloadImage(path, firmware, k.busy, ui) != 0) return;
  progress_->setValue(0);
  // New firmware counts only after the replug, so this path neither re-initialises the unit nor
  // touches the engine option.
  if (firmware) {
    platform::MessageBox(
        "The USB Dravo Firmware has been successfully updated!\nPlease unplug the Dravo's rear USB plug, then plug it "
        "back in\nfor the update to take effect.",
        platform::MB_OK, "Update Complete");
    return;
  }
  // The waits of the re-initialisation keep the dialog painted.
  const bool painting = !DeviceSleepReplaced();
  // Installed only if no other sleep function is in place, and removed under the same condition,
  // so a replacement set elsewhere survives the download.
  if (painting) SetDeviceSleepFunction(PaintingSleep);
  ReinitializeUnit(ui);
  if (painting) SetDeviceSleepFunction(nullptr);
  // Read from the unit after re-initialisation rather than derived from kind, so the option
  // follows the engine that is reported: kind 2 gives 1, anything else 0.
  options_.twoChannelEngine = dravo_usb::GetRecordingEngineKind() == 2 ? 1 : 0;
}

}  // namespace legacy
