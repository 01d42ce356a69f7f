// dravotool's 1394 commands: "bustree" builds a bus tree document from a
// ".tsf" file or from a simulated unit after a bus reset and prints its
// nodes (optionally saving, drawing, printing or showing it); "rom" reads a
// configuration ROM image through a simulated node and prints the
// Configuration ROM dialog's tree.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QTimer>

#include "device/DravoUSB.h"
#include "device/SimulatedDravoUnit.h"
#include "legacy/bustree/BusTree.h"
#include "legacy/bustree/BusTreeViews.h"
#include "legacy/bustree/ConfigRom.h"
#include "legacy/dravo/CBusResetDlg.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/ImageFile.h"
#include "tools/CommandLine.h"
#include "tools/dravotool/DravoTool.h"
#include "platform/ui/QtSupport.h"

namespace {

// Takes the argument after the first match of name, whatever it looks like: "--gap --show" yields
// "--show", which Number then refuses. A name that comes last counts as absent. When the result is
// false, value is left as it was, so callers' defaults survive.
bool Value(const std::vector<std::string>& args, const char* name, std::string& value) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == name) {
      value = args[i + 1];
      return true;
    }
  return false;
}

bool Has(const std::vector<std::string>& args, const char* name) {
  for (const std::string& a : args)
    if (a == name) return true;
  return false;
}

// Base 0 lets the prefix choose the radix: "63", "0x3F" and "077" all give 63. The whole text must
// be consumed, so "12a" is refused. The value is written even on refusal, and overflow clamps to
// the limits of long, so callers check the range as well.
bool Number(const std::string& text, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 0);
  return !text.empty() && end != nullptr && *end == '\0';
}

void EnsureApplication(bool show) {
  if (QApplication::instance()) return;
  // Qt reads this variable while the application is constructed, so it has to be set first.
  // Without --show the command then needs no display; a platform already chosen in the environment
  // is kept.
  if (!show && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps references to argc and argv for its whole life, which outlasts this call,
  // hence the static storage.
  static int argc = 1;
  static char name[] = "dravotool";
  static char* argv[] = {name, nullptr};
  // Left to the end of the process, as the program leaves its own: a
  // QApplication destroyed among the static objects at exit would warn
  // about the thread storage Qt has already freed.
  platform::EnsureQtApplication(argc, argv);
}

// Message boxes as "caption: text" on the error stream.
class CaptionedMessages {
 public:
  // The handler holds a reference to err, so the stream must outlive this object. Each box gets
  // its default answer at once, so nothing waits for a user.
  explicit CaptionedMessages(std::ostream& err) {
    previous_ = platform::SetMessageBoxHandler([&err](const platform::MessageBoxRequest& r) {
      err << r.caption << ": " << r.text << "\n";
      return platform::DefaultAnswer(r.type);
    });
  }
  ~CaptionedMessages() { platform::SetMessageBoxHandler(previous_); }

 private:
  platform::MessageBoxHandler previous_;
};

// Installs a simulated unit as the driver transport for the command's life.
class UnitGuard {
 public:
  // unit_ is declared before previous_ and so is built before its address is handed over. The
  // destructor body puts the old transport back before unit_ is destroyed; swapping the members
  // would break this.
  explicit UnitGuard(const std::string& folder) : unit_(folder), previous_(SetDriverTransport(&unit_)) {}
  ~UnitGuard() { SetDriverTransport(previous_); }

 private:
  SimulatedDravoUnit unit_;
  DriverTransport* previous_;
};

std::string Dash(int value) { return value < 0 ? std::string("-") : std::to_string(value); }

// Without a root the output is the single line "root=-". Otherwise the nodes are collected from
// the tree and sorted by phyId, so the order of lines doesn't depend on the tree's shape. Children
// stay in sibling order.
void PrintTree(const legacy::CBTDoc& doc, std::ostream& out) {
  const legacy::CBTNode* root = doc.Root();
  out << "root=" << (root != nullptr ? std::to_string(root->info->phyId) : std::string("-")) << "\n";
  if (root == nullptr) return;
  std::vector<legacy::CBTNode*> nodes;
  // The iterator wants a mutable node; the nodes are only read here.
  legacy::CTreeNodeIterator walk(const_cast<legacy::CBTNode*>(root), true);
  for (legacy::CTreeNode* n = walk.Current(); n != nullptr; n = walk.Next() ? walk.Current() : nullptr)
    nodes.push_back(static_cast<legacy::CBTNode*>(n));
  std::sort(nodes.begin(), nodes.end(), [](auto* a, auto* b) { return a->info->phyId < b->info->phyId; });
  for (const legacy::CBTNode* n : nodes) {
    std::string children, ports;
    for (const legacy::CTreeNode* c = n->firstChild; c != nullptr; c = c->nextSibling)
      children += (children.empty() ? "" : ",") + std::to_string(static_cast<const legacy::CBTNode*>(c)->info->phyId);
    for (int p = 0; p < n->info->portsPresent; ++p)
      ports += (ports.empty() ? "" : ",") + std::to_string(n->currentPorts[static_cast<std::size_t>(p)]);
    out << "phy=" << n->info->phyId << "\tparent=" << (n->Parent() ? std::to_string(n->Parent()->info->phyId) : "-")
        << "\tport_on_parent=" << Dash(n->portOnParent) << "\tparent_port=" << Dash(n->parentPort)
        << "\tchildren=" << (children.empty() ? "-" : children) << "\tports=" << (ports.empty() ? "-" : ports)
        << "\tspeed=" << n->info->speed << "\town=" << n->info->ownNode << "\tselected=" << n->selected << "\n";
  }
}

int BusTree(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string unit, text, save, png, pdf;
  // Values outside the accepted ranges mark options not given: reset 0 (1 to 4 are valid) and gap
  // -1 (0 to 63 are valid).
  long reset = 0, gap = -1, zoom = 5;
  Value(args, "--unit", unit);
  Value(args, "--save", save);
  Value(args, "--png", png);
  Value(args, "--pdf", pdf);
  if (Value(args, "--reset", text) && (!Number(text, reset) || reset < 1 || reset > 4)) return DravoUsage(err);
  if (Value(args, "--gap", text) && (!Number(text, gap) || gap < 0 || gap > 63)) return DravoUsage(err);
  if (Value(args, "--zoom", text) && (!Number(text, zoom) || zoom < 0 || zoom > 10)) return DravoUsage(err);
  const bool show = Has(args, "--show");
  // A file is recognised only directly after the command name, and not when it starts with "--".
  const std::string file = args.size() > 1 && args[1].rfind("--", 0) != 0 ? args[1] : std::string();
  // Exactly one source is allowed: with both or neither, the two empty() results are equal and
  // usage is shown. A unit also needs --reset.
  if (file.empty() == unit.empty() || (!unit.empty() && reset == 0)) return DravoUsage(err);
  EnsureApplication(show);
  CaptionedMessages messages(err);
  legacy::CBTDoc doc;
  if (!file.empty()) {
    if (!doc.OnOpenDocument(file)) {
      err << file << (doc.OpenFoundFileCutShort() ? ": the file is shorter than its header says\n" : ": not a tree file\n");
      return 1;
    }
  } else {
    if (!SimulatedDravoUnit::IsDravoFolder(unit)) {
      err << "no simulated unit in " << unit << "\n";
      return 1;
    }
    // The guard ends with this block, so printing, saving and drawing below work from the document
    // with the former transport back in place.
    UnitGuard guard(unit);
    // The bus reset prompt answered as the options say.
    auto previousHandler = platform::Dialog::SetModalHandler([reset, gap](platform::Dialog& d) {
      auto* dialog = dynamic_cast<legacy::CBusResetDlg*>(&d);
      if (dialog == nullptr) return platform::IDOK;
      using D = legacy::CBusResetDlg;
      // Resets 2 and 3 both select the 1995 button and go on to the advanced settings, where 3
      // also ticks force root. The gap count is applied only for these two.
      const int radio = reset == 1 ? D::kIdcP1394a : reset == 4 ? D::kIdcExternal : D::kIdc1995;
      dialog->CheckRadioButton(D::kIdcP1394a, D::kIdcExternal, static_cast<std::uint32_t>(radio));
      if (reset == 2 || reset == 3) {
        dialog->EnableItem(D::kIdcAdvanced, true);
        dialog->ClickButton(D::kIdcAdvanced);
        if (gap >= 0) {
          dialog->CheckDlgButton(D::kIdcSendPhyConfig, 1);
          dialog->EnableItem(D::kIdcGapCount, true);
          dialog->SetDlgItemText(D::kIdcGapCount, std::to_string(gap));
        }
        dialog->CheckDlgButton(D::kIdcForceRoot, reset == 3 ? 1 : 0);
      }
      dialog->ClickButton(platform::IDOK);
      return platform::IDOK;
    });
    auto previousPrompt = legacy::CBTDoc::SetResetPrompt(
        [] { return legacy::PerformBusReset("Tree Retrieving", ""); });
    // Both hooks are global to the process, so they are put back before the result is tested; the
    // early return then leaves no handler behind.
    const bool made = doc.OnNewDocument();
    legacy::CBTDoc::SetResetPrompt(previousPrompt);
    platform::Dialog::SetModalHandler(previousHandler);
    if (!made) return 1;
  }
  // The listing comes first, so it is on the output even when a later save or drawing fails with
  // 1.
  PrintTree(doc, out);
  if (!save.empty() && !doc.OnSaveDocument(save)) {
    err << save << ": cannot be written\n";
    return 1;
  }
  if (png.empty() && pdf.empty() && !show) return 0;
  legacy::ViewDisplayOptions options;
  options.zoom = static_cast<int>(zoom);
  legacy::CBTFrame frame(&doc, options, nullptr, 1000);
  frame.resize(1000, 700);
  try {
    if (!png.empty()) platform::SaveImageFile(frame.grab().toImage(), png);
  } catch (const platform::FileException& e) {
    err << png << ": cannot be written: " << e.what() << "\n";
    return 1;
  }
  try {
    if (!pdf.empty()) frame.TreeView()->PrintToPdf(pdf);
  } catch (const platform::FileException& e) {
    err << pdf << ": cannot be written: " << e.what() << "\n";
    return 1;
  }
  if (!show) return 0;
  frame.show();
  // The document keeps the application alive; closing the tool's window
  // ends the tool all the same.
  QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp, &QCoreApplication::quit);
  // Once shown, the port menu of the last port drawn opens (without waiting).
  QTimer::singleShot(500, &frame, [&frame] {
    legacy::CBTView* view = frame.TreeView();
    view->viewport()->repaint();
    const auto& ports = view->PortHits();
    if (!ports.empty()) view->PopupMenu(view->PortMenu(ports.back().node, ports.back().port), ports.back().rect.center());
  });
  QApplication::exec();
  return 0;
}

// A simulated unit in a folder of its own while the command runs.
class TemporaryUnit {
 public:
  TemporaryUnit() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "dravotool-romXXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
    // On failure folder_ stays empty, which Rom checks and the destructor skips.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) folder_ = name.data();
  }
  ~TemporaryUnit() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, as a destructor must not let an
    // exception out.
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
};

int Rom(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 2) return DravoUsage(err);
  std::string text;
  long dest = 0;
  if (Value(args, "--dest", text) && (!Number(text, dest) || dest < 0 || dest > 0xFFFF)) return DravoUsage(err);
  std::vector<std::uint32_t> image;
  if (const std::string refusal = tools::InputFileRefusal(args[1]); !refusal.empty()) {
    err << refusal << "\n";
    return 1;
  }
  if (!legacy::ReadConfigRomFile(args[1], image)) {
    err << args[1] << ": cannot be read\n";
    return 1;
  }
  // Declared before the guard, so it is destroyed after it: the transport is restored first, then
  // the folder is removed.
  TemporaryUnit folder;
  if (folder.Folder().empty() || !SimulatedDravoUnit::Create(folder.Folder(), {}, "", nullptr)) {
    err << "cannot make a simulated unit\n";
    return 1;
  }
  CaptionedMessages messages(err);
  UnitGuard guard(folder.Folder());
  // Must follow the guard, so that the reset reaches the simulated unit and not the previous
  // transport.
  dravo_usb::ResetDevice(0, true);
  legacy::SimulatedRomNode node(static_cast<int>(dest), image);
  legacy::AsyncTransmitter* previous = legacy::SetAsyncTransmitter(&node);
  auto rom = legacy::ReadConfigRom(static_cast<int>(dest), false);
  // The node is a local object, so the former transmitter returns as soon as the read ends, before
  // the null check can leave the function.
  legacy::SetAsyncTransmitter(previous);
  if (!rom) return 1;
  // Two spaces per level: a line at level 3 is indented by 6.
  for (const auto& [level, line] : legacy::ConfigRomTreeItems(rom.get()))
    out << std::string(static_cast<std::size_t>(2 * level), ' ') << line << "\n";
  return 0;
}

}  // namespace

int RunDravoBusTreeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Tested first because args[0] doesn't exist in an empty list.
  if (args.empty()) return -1;
  if (args[0] == "bustree") return BusTree(args, out, err);
  if (args[0] == "rom") return Rom(args, out, err);
  return -1;
}
