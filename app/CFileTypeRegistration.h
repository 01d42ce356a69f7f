// The program's file types on the desktop, made sure of at every normal
// start and removed by "Unregister": a shared-mime-info package in the
// user's data folder ($XDG_DATA_HOME/mime/packages/zeda-usbvantix.xml: the
// program's traces and the older program's, both "*.usb" and told apart by
// their first bytes, and generator scripts, "*.utg"), the program's desktop
// entry (its file types and the "Trace information" action of the shell
// extension), an "Edit" entry that opens generator scripts in the desktop's
// text editor, the thumbnailer entry of the shell extension, and its list
// of served extensions. Default applications live in the user's
// mimeapps.list; the program takes its types back from another program
// only as the "Misc" "RegisterFileType" policy and the user allow.
// Commands (update-mime-database) run from argument lists, never through a
// shell. User-interface thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CFileTypeRegistration {
 public:
  struct DocumentType {
    std::string extension;   // ".usb"
    std::string fileTypeId;  // "USBVantix.TraceDocument"
    bool generator = false;  // generator scripts, else traces
  };

  static constexpr char kTraceType[] = "application/x-zeda-trace";
  static constexpr char kOlderTraceType[] = "application/x-zeda-dravo-trace";
  static constexpr char kGeneratorType[] = "application/x-zeda-generator";
  static constexpr char kMimePackage[] = "mime/packages/zeda-usbvantix.xml";
  static constexpr char kThumbnailer[] = "thumbnailers/zedashell.thumbnailer";
  static constexpr char kShellProgram[] = "zedashell";

  CFileTypeRegistration(std::string appName, std::vector<DocumentType> types);

  // What the files name: the program (absolute), the shell extension (beside
  // the program, else on the search path, else by name) and the item word
  // of trace files ("Packet").
  std::string programPath;
  std::string shellPath;
  std::string itemWord = "Packet";
  // Runs a command; false when it could not run or failed (tests replace
  // it; by default the program is looked up on the search path).
  std::function<bool(const std::vector<std::string>& argv)> runCommand;

  // The association question (policy 0 asks with dialog 277, 1 restores,
  // 2 never).
  void AskAndRestoreFileTypes();
  // The MIME package, the desktop entry and the thumbnailer entry, then
  // update-mime-database when the package changed or has no cache yet.
  void RegisterShellFileTypes();
  // The text editor (answered as a program path and kept for "Edit"), the
  // "Edit" entry of generator scripts and the shell extension's
  // extension list. generatorTypes becomes true when a type is one.
  void RegisterDocumentTypeExtras(bool& generatorTypes, std::string& textEditor);
  // Removes all of the above (and the defaults that name this program).
  void Unregister();

  // The desktop's text editor from the default application of text/plain:
  // its command as an argument list without field codes; empty when none.
  static std::vector<std::string> TextEditorCommand();
  // The application named first for the type in the mimeapps.list files
  // (user's first); empty when none names one.
  static std::string DefaultApplication(const std::string& mimeType);
  // One argument of a desktop entry's Exec line, quoted where needed ("%"
  // written "%%").
  static std::string QuoteExecArgument(const std::string& argument);
  // The arguments of an Exec line (quotes and escapes undone, field codes
  // dropped, "%%" read as "%").
  static std::vector<std::string> SplitExec(const std::string& exec);

  std::string DesktopId() const { return appName_ + ".desktop"; }
  std::string EditDesktopId() const { return appName_ + "-edit.desktop"; }
  static std::string DataHome();
  static std::string ConfigHome();
  std::string MimeTypeOf(const DocumentType& type) const;
  std::string MimePackageText() const;
  std::string DesktopEntryText() const;
  std::string ThumbnailerText() const;
  std::string EditEntryText(const std::vector<std::string>& editor) const;

 private:
  std::string MimeTypeList() const;
  std::string ExecOf(const std::vector<std::string>& argv, const std::string& fieldCode) const;
  static bool SetDefaultApplication(const std::string& mimeType, const std::string& desktopId);
  static void RemoveDefaultApplication(const std::string& mimeType, const std::string& desktopId);
  std::string ShellProfilePath() const;
  bool UpdateMimeDatabase();

  std::string appName_;
  std::vector<DocumentType> types_;
};
