// The file, colour and font choosers (QFileDialog, QColorDialog,
// QFontDialog). Tests install a handler that answers in place of the
// dialog. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Types.h"
#include "platform/ui/Dc.h"

class QDialog;
class QFileDialog;

namespace platform {

struct FileDialogRequest {
  bool open = true;               // false: save
  bool allowMultiple = false;
  bool pathMustExist = true;
  bool fileMustExist = true;      // open only
  bool overwritePrompt = true;    // save only
  std::string title;              // empty: "Open" / "Save As"
  std::string initialFolder;
  std::string fileName;           // initial name
  std::string defaultExtension;   // without the dot
  // Filter in the program's form: "Name (*.a)|*.a|Other (*.b;*.c)|*.b;*.c|"
  std::string filter;
  int filterIndex = 1;            // 1-based
  // An extra check box below the standard controls (none when empty); its
  // state goes in and, when a file is chosen, comes back.
  std::string checkBoxText;
  int checkBoxState = 0;
  // The template of the program's own controls added to the chooser (the
  // check box's), which names the window (0: none).
  std::uint32_t templateId = 0;
  // The chooser keeps the current folder: the folder of a file chosen in it
  // does not become the one the next chooser starts in. (A cancelled chooser
  // never changes it.)
  bool keepFolder = false;
};

// Shows the dialog (the installed handler's answer, when one is set); the
// chosen paths (empty when cancelled). A chooser given no folder of its own
// (neither initialFolder nor a file name with a folder) starts in the
// current folder: the folder of the file last chosen in this run in a
// chooser that does not keep it, else the working folder.
std::vector<std::string> RunFileDialog(FileDialogRequest& request);
using FileDialogHandler = std::function<std::vector<std::string>(FileDialogRequest&)>;
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler);
// The program's own chooser, whatever handler is installed.
std::vector<std::string> ShowQtFileDialog(FileDialogRequest& request);
// "Name (*.a)|*.a|..." -> Qt's "Name (*.a);;..." name filters.
std::vector<std::string> ToQtNameFilters(const std::string& filter);

// Makes a file chooser name the type of each file it lists, and pick its
// icon, from the file's name alone. Qt's own naming reads a file whose name
// says nothing, and a special file (a kernel log read as root) blocks that
// read for good, and with it the chooser's close. Call it right after the
// chooser is made, with its first folder given to the constructor (the
// folder it lists before this call); ExecDialog calls it for a chooser that
// did not.
void NameFileTypesByName(QFileDialog& dialog);
// Names the files of an extension (".usb"; any case) in the program's
// choosers: the description of the program's own document type, the one
// it holds the extension for (it takes the extension back at every start).
// Without one the shared MIME database names a file by its extension, and
// for ".usb" it holds two types, this program's and the older program's,
// told apart only by their first bytes, which a chooser must not read.
// Any thread.
void SetFileTypeName(const std::string& extension, const std::string& name);

// The colour chooser: the colour picked, or none when cancelled.
std::optional<COLORREF> ChooseColor(COLORREF initial);
using ColorDialogHandler = std::function<std::optional<COLORREF>(COLORREF)>;
ColorDialogHandler SetColorDialogHandler(ColorDialogHandler handler);

// The font chooser: the description picked, or none when cancelled.
std::optional<FontDesc> ChooseFont(const FontDesc& initial);
using FontDialogHandler = std::function<std::optional<FontDesc>(const FontDesc&)>;
FontDialogHandler SetFontDialogHandler(FontDialogHandler handler);

// Runs a Qt dialog that is not a platform::Dialog (a print preview, a file
// chooser with its own panel) as a modal dialog: the QDialog::exec result.
// While a handler is installed it answers in place of the modal loop (the
// dialog is built, not shown).
int ExecDialog(QDialog& dialog);
using QtDialogHandler = std::function<int(QDialog&)>;
QtDialogHandler SetQtDialogHandler(QtDialogHandler handler);

// Opens a file (a help file) with the desktop's viewer for its type; false
// when the file is missing or no viewer takes it. Tests install a handler
// that answers in place of the desktop.
bool OpenWithDesktop(const std::string& path);
using DesktopOpenHandler = std::function<bool(const std::string&)>;
DesktopOpenHandler SetDesktopOpenHandler(DesktopOpenHandler handler);

}  // namespace platform
