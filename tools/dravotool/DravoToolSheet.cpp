// dravotool's "rec sheet" and "rec diagram": the older program's
// recording-options sheet, offscreen, on a ".rec" file taken as the
// current options.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>

#include "documents/RecordingOptions.h"
#include "legacy/recopts/CEventDiagram.h"
#include "legacy/recopts/ROptSequencingPage.h"
#include "legacy/recopts/ROptsPSheet.h"
#include "platform/core/Archive.h"
#include "platform/core/File.h"
#include "tools/dravotool/DravoTool.h"
#include "platform/ui/QtSupport.h"

namespace {

// Works the recording-options sheet without anyone at the screen: one command sets controls on a
// page and prints the options, the other lays out the event diagram and lists its boxes. Both
// check their arguments, read the option file, make sure a Qt application exists, and build and
// initialize the sheet before they touch a page. They differ in what they save: the sheet command
// writes the current options after OnOK, the diagram command the sheet's working copy.
void EnsureApplication() {
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Static because Qt keeps using argc and argv for as long as the application object lives.
  static int argc = 1;
  static char name[] = "dravotool";
  static char* argv[] = {name, nullptr};
  // Left to the end of the process, as the program leaves its own: a
  // QApplication destroyed among the static objects at exit would warn
  // about the thread storage Qt has already freed.
  platform::EnsureQtApplication(argc, argv);
}

// False, with the reason on the error stream, when anything throws. The commit comes last, so a
// failed write never reaches it.
bool WriteRec(legacy::RecordingOptions& options, const std::string& path, std::ostream& err) {
  try {
    platform::FileReplacement file(path);
    platform::FileArchiveStream stream(&file.file());
    platform::Archive ar(platform::Archive::store, &stream);
    ar.WriteObject(&options);
    ar.Close();
    file.Commit();
    return true;
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return false;
  }
}

// Types the text into an edit as keys, so that the edit's filter applies.
void Type(QLineEdit* edit, const std::string& text) {
  edit->setFocus();
  edit->clear();
  for (char c : text) {
    const QString s(QChar::fromLatin1(c));
    // The character travels as the event's text, with 0 as the key code.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, s);
    QCoreApplication::sendEvent(edit, &press);
  }
}

// One --set on the page's control; false with the reason.
bool SetControl(platform::Dialog& page, std::uint32_t id, const std::string& value, std::string& error) {
  QWidget* w = page.GetDlgItem(id);
  if (w == nullptr) {
    error = "no control " + std::to_string(id) + " on this page";
    return false;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    Type(edit, value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    if (button->isCheckable()) {
      if (value != "0" && value != "1") {
        error = "a check box or radio button takes 1 or 0";
        return false;
      }
      // A click toggles, so it is sent only when the state differs. Going through click() also
      // raises the button's signals, as a user's click would.
      if (button->isChecked() != (value == "1")) button->click();
    } else if (value == "click") {
      button->click();
    } else {
      error = "a button takes click";
      return false;
    }
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    const int index = std::atoi(value.c_str());
    if (index < 0 || index >= combo->count()) {
      error = "no item " + value + " in control " + std::to_string(id);
      return false;
    }
    combo->setCurrentIndex(index);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is raised by
    // hand.
    emit combo->activated(index);
  } else if (auto* list = qobject_cast<QListWidget*>(w)) {
    std::size_t at = 0;
    // Takes a comma-separated list: "2,5" handles item 2, then item 5. "2," fails on its empty
    // last part, with item 2 already changed.
    while (at <= value.size()) {
      const std::size_t comma = value.find(',', at);
      const std::string part = value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      const int index = std::atoi(part.c_str());
      QListWidgetItem* it = list->item(index);
      if (part.empty() || it == nullptr) {
        error = "no item " + part + " in control " + std::to_string(id);
        return false;
      }
      if (list->selectionMode() == QAbstractItemView::MultiSelection) {
        // In a multiple-selection list an index toggles its item, so "2,2" leaves it as it was. In
        // other lists the last index becomes the current row.
        it->setSelected(!it->isSelected());
        emit list->itemClicked(it);
      } else {
        list->setCurrentRow(index);
      }
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  } else if (auto* slider = qobject_cast<QSlider*>(w)) {
    slider->setValue(std::atoi(value.c_str()));
  } else {
    error = "control " + std::to_string(id) + " takes no value";
    return false;
  }
  return true;
}

int Sheet(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string page = "general", okPath;
  std::vector<std::pair<std::uint32_t, std::string>> sets;
  for (std::size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--page" && i + 1 < args.size()) {
      page = args[++i];
    } else if (args[i] == "--ok" && i + 1 < args.size()) {
      okPath = args[++i];
    } else if (args[i] == "--set" && i + 1 < args.size()) {
      const std::string& s = args[++i];
      const std::size_t eq = s.find('=');
      if (eq == std::string::npos || eq == 0) return DravoUsage(err);
      // Splits at the first "=", so the value may hold more of them: "7=a=b" sets control 7 to
      // "a=b". An empty value is allowed and clears an edit.
      sets.emplace_back(static_cast<std::uint32_t>(std::strtoul(s.substr(0, eq).c_str(), nullptr, 10)), s.substr(eq + 1));
    } else {
      return DravoUsage(err);
    }
  }
  const int pageIndex = page == "general" ? 0 : page == "events" ? 1 : page == "actions" ? 2 : -1;
  if (pageIndex < 0) return DravoUsage(err);
  std::string error;
  auto current = ReadDravoRecOptions(args[2], error);
  if (!current) {
    err << error << "\n";
    return 1;
  }
  EnsureApplication();
  legacy::ROptsPSheet sheet("Recording Options", *current, nullptr, pageIndex);
  sheet.OnInitDialog();
  platform::PropertyPage* shown = sheet.GetPage(pageIndex);
  // Applied in command-line order. The first one that fails ends the command before anything is
  // printed or written.
  for (const auto& [id, value] : sets) {
    if (!SetControl(*shown, id, value, error)) {
      err << error << "\n";
      return 1;
    }
  }
  if (!okPath.empty()) {
    // OnOK must run before the write, which stores the current options and not the sheet's working
    // copy.
    sheet.OnOK();
    if (!WriteRec(*current, okPath, err)) return 1;
  }
  ShowDravoRecOptions(*current, out);
  return 0;
}

int Diagram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  int width = 460, height = 198;
  std::string writePath;
  for (std::size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--size" && i + 1 < args.size()) {
      // Both numbers are needed: "300x200" is taken, while "300" fills only the width and gives
      // the usage text.
      if (std::sscanf(args[++i].c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)
        return DravoUsage(err);
    } else if (args[i] == "--write" && i + 1 < args.size()) {
      writePath = args[++i];
    } else {
      return DravoUsage(err);
    }
  }
  std::string error;
  auto current = ReadDravoRecOptions(args[2], error);
  if (!current) {
    err << error << "\n";
    return 1;
  }
  EnsureApplication();
  // Opened on the Actions page: no other page stores its controls into
  // the working copy that --write keeps.
  legacy::ROptsPSheet sheet("Recording Options", *current, nullptr, 2);
  sheet.OnInitDialog();
  legacy::CEventDiagram* diagram = sheet.Actions()->Diagram();
  // Qt holds a resize to the widget's minimum size, so the minimum is lowered first to let small
  // areas through.
  diagram->setMinimumSize(1, 1);
  diagram->resize(width, height);
  // The page's layout may have sized the control otherwise: the boxes go
  // where they go in the area asked for.
  diagram->Layout(width, height);
  for (const legacy::CDiagramItem* box : diagram->Boxes()) {
    // With left 10 and width 4 this gives 12. QRect::center() would give 11, because it halves the
    // sum of the left and right edges, 10 and 13.
    const QRect& r = box->rect;
    // The centre the layout placed the box at.
    out << box->itemId << '\t' << box->name << '\t' << box->kind << '\t' << r.left() + r.width() / 2 << ','
        << r.top() + r.height() / 2
        << '\t' << r.width() << ',' << r.height() << '\t';
    if (box->targetItem != nullptr) out << box->targetItem->itemId;
    else out << '-';
    out << '\t' << box->resolvedAction << "\n";
  }
  if (!writePath.empty()) {
    // Stores the page's controls into the working copy, so it must come before the write.
    sheet.Actions()->OnKillActive();
    if (!WriteRec(sheet.WorkingCopy(), writePath, err)) return 1;
  }
  return 0;
}

}  // namespace

int RunDravoSheetCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // The record dispatcher answers every "rec" command itself, with the usage text for sheet and
  // diagram, so this one has to be asked first.
  if (args.size() < 2 || args[0] != "rec" || (args[1] != "sheet" && args[1] != "diagram")) return -1;
  if (args.size() < 3) return DravoUsage(err);
  return args[1] == "sheet" ? Sheet(args, out, err) : Diagram(args, out, err);
}
