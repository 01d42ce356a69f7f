/*
 * Registers the program's document types with a freedesktop desktop by writing files under the
 * user's XDG data and configuration folders. RegisterShellFileTypes writes the MIME package,
 * desktop entry and thumbnailer, RegisterDocumentTypeExtras adds the editor entry and the shell
 * profile, and AskAndRestoreFileTypes claims the defaults in mimeapps.list; Unregister takes these
 * back. The text builders read programPath and shellPath, and the profile step reads itemWord, so
 * these have to be set before registering. Text files are compared first, so a repeated run leaves
 * unchanged ones untouched.
 */
#include "app/CFileTypeRegistration.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <QStandardPaths>

#include "app/CFileTypeRegistrationDlg.h"
#include "platform/core/MessageBox.h"
#include "platform/core/File.h"
#include "platform/core/Profile.h"

// POSIX leaves this declaration to the program; posix_spawn below passes it on so that the child
// inherits the environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr char kDefaultGroup[] = "[Default Applications]";

// A missing or unreadable file gives the same empty string as an empty file, so a caller that
// cares has to test for existence itself.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes the file (atomically) unless it holds the text already; true when
// it was written.
bool WriteIfChanged(const std::string& path, const std::string& text) {
  std::error_code ec;
  // The existence test matters for empty text: a missing file also reads as empty and would
  // otherwise pass for unchanged.
  if (fs::exists(path, ec) && ReadText(path) == text) return false;
  fs::create_directories(fs::path(path).parent_path(), ec);
  return platform::WriteFileAtomically(path, text);
}

// A relative or empty value counts as unset, as the XDG rules ask. With XDG_CONFIG_HOME=conf and
// HOME=/home/a the result is "/home/a/.config".
std::string XdgHome(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/" + fallback;
}

// An empty variable is treated like an unset one, and entries that are not absolute are dropped:
// "/etc/xdg::local" leaves just "/etc/xdg". The order is kept, since it is the search order.
std::vector<std::string> XdgDirs(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  std::string list = value != nullptr && value[0] != '\0' ? value : fallback;
  std::vector<std::string> dirs;
  std::istringstream s(list);
  for (std::string dir; std::getline(s, dir, ':');)
    if (!dir.empty() && dir[0] == '/') dirs.push_back(dir);
  return dirs;
}

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  // For "  a b " the first kept character is at 2 and the last at 4, so the length is 4 - 2 + 1 =
  // 3. Carriage returns are stripped too, which lets files with CRLF line ends be parsed.
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// Each line gets a newline, so a file whose last line had none gains one when it is put together
// again.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The value of key in group of a desktop-style file; empty when absent.
std::string GroupValue(const std::string& text, const std::string& group, const std::string& key) {
  // The group is compared with its brackets, and the first matching key wins. The line is split at
  // its first "=", so a value may contain more of them, and a localised key such as "Name[de]"
  // does not match "Name".
  bool inGroup = false;
  for (const std::string& raw : Lines(text)) {
    const std::string line = Trim(raw);
    if (!line.empty() && line[0] == '[') {
      inGroup = line == group;
      continue;
    }
    if (!inGroup) continue;
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos && Trim(line.substr(0, eq)) == key) return Trim(line.substr(eq + 1));
  }
  return {};
}

// The order is the precedence: user configuration, system configuration, user data, system data.
// DefaultApplication stops at the first file that names an application.
std::vector<std::string> MimeAppsFiles() {
  std::vector<std::string> files{CFileTypeRegistration::ConfigHome() + "/mimeapps.list"};
  for (const std::string& dir : XdgDirs("XDG_CONFIG_DIRS", "/etc/xdg")) files.push_back(dir + "/mimeapps.list");
  files.push_back(CFileTypeRegistration::DataHome() + "/applications/mimeapps.list");
  for (const std::string& dir : XdgDirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
    files.push_back(dir + "/applications/mimeapps.list");
  return files;
}

std::string FindDesktopFile(const std::string& desktopId) {
  // The user's own folder is searched first, so an entry there hides a system entry with the same
  // id.
  std::vector<std::string> dirs{CFileTypeRegistration::DataHome()};
  for (const std::string& dir : XdgDirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) dirs.push_back(dir);
  std::error_code ec;
  for (const std::string& dir : dirs) {
    const std::string path = dir + "/applications/" + desktopId;
    if (fs::is_regular_file(path, ec)) return path;
  }
  return {};
}

// Runs the program found on the search path, its output dropped and its
// errors on ours, and waits a minute at most: true when it ended with 0.
// It is started with posix_spawn rather than QProcess, which starts its
// child from inside Qt with clone(CLONE_VM | CLONE_VFORK): ThreadSanitizer
// follows that child on the starting thread's own state and, as a rule,
// sees none of that thread's locks afterwards. This runs at start-up on the
// user-interface thread: every handover of the program's threads (the
// first trace's decode jobs) would read as a race.
bool RunFromSearchPath(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  const QString program = QStandardPaths::findExecutable(QString::fromStdString(argv[0]));
  if (program.isEmpty()) return false;
  const std::string path = program.toStdString();
  // posix_spawn takes pointers to writable characters, so the arguments are copied. The copies
  // must not be changed or moved once their addresses are in pointers, which ends with the null
  // that marks the end of the list.
  std::vector<std::string> words = argv;
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int started = posix_spawn(&child, path.c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return false;
  int status = 0;
  // The steady clock keeps the one-minute limit right even if the system time is changed
  // meanwhile. The child is polled every 5 milliseconds because waitpid has no timeout of its own.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) break;
    // An interrupted wait is simply tried again; any other error means the child's result cannot
    // be had, and that counts as failure.
    if (ended < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(child, SIGKILL);
      // The killed child still has to be collected, or it would remain as a zombie for as long as
      // this program runs.
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal has no exit code, so WIFEXITED is tested before the code is read.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The text of a desktop entry's value: a backslash is written doubled.
std::string EscapeValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else out.push_back(c);
  }
  return out;
}

}  // namespace

// The runner is a replaceable member: another function can be assigned to stand in for starting
// real processes.
CFileTypeRegistration::CFileTypeRegistration(std::string appName, std::vector<DocumentType> types)
    : appName_(std::move(appName)), types_(std::move(types)) {
  runCommand = RunFromSearchPath;
}

std::string CFileTypeRegistration::DataHome() { return XdgHome("XDG_DATA_HOME", ".local/share"); }
std::string CFileTypeRegistration::ConfigHome() { return XdgHome("XDG_CONFIG_HOME", ".config"); }

std::string CFileTypeRegistration::MimeTypeOf(const DocumentType& type) const {
  return type.generator ? kGeneratorType : kTraceType;
}

// Quotes an argument for an Exec line when it is empty or holds a reserved character. "/opt/My
// App/100%" has a space, so it is put in double quotes, and its percent sign is doubled to
// "100%%".
std::string CFileTypeRegistration::QuoteExecArgument(const std::string& argument) {
  static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  const bool quote = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
  if (quote) quoted.push_back('"');
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted.push_back('\\');
    quoted.push_back(c);
    // The percent sign is doubled outside quotes as well, since a single one would be read as the
    // start of a field code.
    if (c == '%') quoted.push_back('%');
  }
  if (quote) quoted.push_back('"');
  return quoted;
}

// Undoes EscapeValue and then QuoteExecArgument, in that order. One backslash inside a quoted
// argument stands as four in the file: the first pass makes two of them, the second one.
std::vector<std::string> CFileTypeRegistration::SplitExec(const std::string& exec) {
  // The value's own escapes first, then the quoting of the arguments.
  std::string line;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] == '\\' && i + 1 < exec.size()) {
      const char next = exec[++i];
      switch (next) {
        case 's': line.push_back(' '); break;
        case 'n': line.push_back('\n'); break;
        case 't': line.push_back('\t'); break;
        case 'r': line.push_back('\r'); break;
        case '\\': line.push_back('\\'); break;
        // An unknown escape keeps its backslash, so that the second pass can still see it as part
        // of the quoting.
        default:
          line.push_back('\\');
          line.push_back(next);
      }
    } else {
      line.push_back(exec[i]);
    }
  }
  std::vector<std::string> args;
  std::string current;
  bool inArgument = false, quoted = false, onlyFieldCodes = true;
  // Ends an argument. One made up of field codes alone vanishes, while a quoted empty one stays:
  // from edit --new %U "" come "edit", "--new" and an empty string.
  const auto finish = [&] {
    if (inArgument && !(onlyFieldCodes && current.empty())) args.push_back(current);
    current.clear();
    inArgument = false;
    onlyFieldCodes = true;
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Blanks separate arguments outside quotes; inside them they are ordinary characters.
    if (!quoted && (c == ' ' || c == '\t' || c == '\n')) {
      finish();
      continue;
    }
    inArgument = true;
    if (c == '"') {
      quoted = !quoted;
      onlyFieldCodes = false;
    } else if (c == '\\' && i + 1 < line.size()) {
      current.push_back(line[++i]);
      onlyFieldCodes = false;
    } else if (c == '%' && i + 1 < line.size()) {
      // "%%" is a percent sign; any other field code is left out.
      if (line[++i] == '%') {
        current.push_back('%');
        onlyFieldCodes = false;
      }
    } else {
      current.push_back(c);
      onlyFieldCodes = false;
    }
  }
  // The last argument has no blank after it, so it is closed here.
  finish();
  return args;
}

// The field code is added after the quoting so that the launcher still expands it. Escaping comes
// last because it applies to the whole value: {"/opt/a b/x"} with "%f" gives "/opt/a b/x" in
// double quotes, then %f.
std::string CFileTypeRegistration::ExecOf(const std::vector<std::string>& argv, const std::string& fieldCode) const {
  std::string line;
  for (const std::string& a : argv) line += QuoteExecArgument(a) + " ";
  return EscapeValue(line + fieldCode);
}

// Takes the first non-empty id of the first file that has one: "a.desktop;b.desktop;" gives
// "a.desktop". Whether that application is installed is not checked.
std::string CFileTypeRegistration::DefaultApplication(const std::string& mimeType) {
  for (const std::string& file : MimeAppsFiles()) {
    const std::string value = GroupValue(ReadText(file), kDefaultGroup, mimeType);
    std::istringstream s(value);
    for (std::string id; std::getline(s, id, ';');) {
      if (!Trim(id).empty()) return Trim(id);
    }
  }
  return {};
}

// Changes one line of the user's mimeapps.list and keeps the others. An existing line for the type
// is replaced whole, including further ids on it; otherwise the entry goes directly under the
// group header, or a new group is added at the end.
bool CFileTypeRegistration::SetDefaultApplication(const std::string& mimeType, const std::string& desktopId) {
  const std::string path = ConfigHome() + "/mimeapps.list";
  std::vector<std::string> lines = Lines(ReadText(path));
  const std::string entry = mimeType + "=" + desktopId + ";";
  bool inGroup = false, done = false;
  // The line count stands for "no such group", as no real index can reach it.
  std::size_t groupLine = lines.size();
  for (std::size_t i = 0; i < lines.size() && !done; ++i) {
    const std::string line = Trim(lines[i]);
    if (!line.empty() && line[0] == '[') {
      inGroup = line == kDefaultGroup;
      if (inGroup) groupLine = i;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (inGroup && eq != std::string::npos && Trim(line.substr(0, eq)) == mimeType) {
      lines[i] = entry;
      done = true;
    }
  }
  if (!done) {
    if (groupLine == lines.size()) {
      lines.push_back(kDefaultGroup);
      lines.push_back(entry);
    } else {
      // With the header at index 3 the entry goes in at index 4, which keeps it inside the group
      // whatever follows.
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(groupLine) + 1, entry);
    }
  }
  WriteIfChanged(path, Joined(lines));
  return true;
}

void CFileTypeRegistration::RemoveDefaultApplication(const std::string& mimeType, const std::string& desktopId) {
  const std::string path = ConfigHome() + "/mimeapps.list";
  const std::string text = ReadText(path);
  // With no text there is nothing to remove, and returning here keeps an absent file from being
  // created.
  if (text.empty()) return;
  std::vector<std::string> lines = Lines(text), kept;
  bool inGroup = false;
  for (const std::string& raw : lines) {
    const std::string line = Trim(raw);
    if (!line.empty() && line[0] == '[') inGroup = line == kDefaultGroup;
    const std::size_t eq = line.find('=');
    if (inGroup && eq != std::string::npos && Trim(line.substr(0, eq)) == mimeType) {
      // This program's id leaves the list; others stay in their order.
      std::string rest;
      std::istringstream s(line.substr(eq + 1));
      for (std::string id; std::getline(s, id, ';');)
        if (!Trim(id).empty() && Trim(id) != desktopId) rest += Trim(id) + ";";
      // A type whose last id was ours loses its whole line. Removing "a.desktop" from
      // "a.desktop;b.desktop;" leaves "b.desktop;".
      if (!rest.empty()) kept.push_back(mimeType + "=" + rest);
      continue;
    }
    kept.push_back(raw);
  }
  WriteIfChanged(path, Joined(kept));
}

// Follows the default for plain text to its desktop file and splits the Exec value there into
// arguments without field codes. The result is empty as soon as one step finds nothing. An id with
// a slash is refused because FindDesktopFile joins it into a path.
std::vector<std::string> CFileTypeRegistration::TextEditorCommand() {
  const std::string id = DefaultApplication("text/plain");
  if (id.empty() || id.find('/') != std::string::npos) return {};
  const std::string file = FindDesktopFile(id);
  if (file.empty()) return {};
  return SplitExec(GroupValue(ReadText(file), "[Desktop Entry]", "Exec"));
}

// Both trace types claim "*.usb", so the text at the start of a file has to tell them apart. The
// generator type has no such mark and goes by its extension. The doubled backslash leaves the
// escape itself in the XML, for the MIME database to interpret.
std::string CFileTypeRegistration::MimePackageText() const {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
         "  <mime-type type=\"" + std::string(kTraceType) + "\">\n"
         "    <comment>Varnel USB trace file</comment>\n"
         "    <magic priority=\"80\">\n"
         "      <match type=\"string\" offset=\"0\" value=\"ZEDA Analyzer Trace File\"/>\n"
         "    </magic>\n"
         "    <glob pattern=\"*.usb\"/>\n"
         "  </mime-type>\n"
         "  <mime-type type=\"" + std::string(kOlderTraceType) + "\">\n"
         "    <comment>Varnel USB trace file of the older analyzer program</comment>\n"
         "    <magic priority=\"80\">\n"
         "      <match type=\"string\" offset=\"0\" value=\"\\x15ZEDAUSBDravoScrulFile\"/>\n"
         "    </magic>\n"
         "    <glob pattern=\"*.usb\"/>\n"
         "  </mime-type>\n"
         "  <mime-type type=\"" + std::string(kGeneratorType) + "\">\n"
         "    <sub-class-of type=\"text/plain\"/>\n"
         "    <comment>Varnel USB generation file</comment>\n"
         "    <glob pattern=\"*.utg\"/>\n"
         "  </mime-type>\n"
         "</mime-info>\n";
}

// The name listed under Actions has to match the "Desktop Action" group below it, or the desktop
// cannot find the action. Both Exec values go through ExecOf, so paths with blanks work.
std::string CFileTypeRegistration::DesktopEntryText() const {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + appName_ + "\n"
         "Comment=Varnel USB protocol analyzer\n"
         "Exec=" + ExecOf({programPath}, "%f") + "\n"
         "MimeType=" + MimeTypeList() + "\n"
         "Terminal=false\n"
         "Categories=Development;Electronics;\n"
         "Actions=TraceInformation;\n"
         "\n"
         "[Desktop Action TraceInformation]\n"
         "Name=Trace information\n"
         "Exec=" + ExecOf({shellPath, "page"}, "%f") + "\n";
}

// Each type adds its id and a semicolon. One trace type and one generator type give three ids:
// trace, older trace, generator.
std::string CFileTypeRegistration::MimeTypeList() const {
  std::string list;
  for (const DocumentType& type : types_) {
    list += MimeTypeOf(type) + ";";
    // The older program's traces share the extension and open here too.
    if (!type.generator) list += std::string(kOlderTraceType) + ";";
  }
  return list;
}

// TryExec holds a bare path rather than a command line, so it is escaped as a value but not
// quoted. In Exec, %s, %i and %o stand for the size, the input and the output file.
std::string CFileTypeRegistration::ThumbnailerText() const {
  return "[Thumbnailer Entry]\n"
         "TryExec=" + EscapeValue(shellPath) + "\n"
         "Exec=" + ExecOf({shellPath, "thumbnail", "--size"}, "%s %i %o") + "\n"
         "MimeType=" + std::string(kTraceType) + ";\n";
}

// The editor's arguments arrive already split and unquoted, so ExecOf has to quote them again.
// NoDisplay keeps the entry out of the menus while it can still be offered for opening a file.
std::string CFileTypeRegistration::EditEntryText(const std::vector<std::string>& editor) const {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Edit\n"
         "Comment=Edit the generation file as text\n"
         "Exec=" + ExecOf(editor, "%f") + "\n"
         "MimeType=" + std::string(kGeneratorType) + ";\n"
         "NoDisplay=true\n";
}

std::string CFileTypeRegistration::ShellProfilePath() const { return ConfigHome() + "/ZEDA/zedashell/zedashell.ini"; }

bool CFileTypeRegistration::UpdateMimeDatabase() {
  return runCommand && runCommand({"update-mime-database", DataHome() + "/mime"});
}

// Policy 2 leaves the defaults alone, 1 takes them without asking, and other values ask first. A
// refusal ends the loop, and after one consent the remaining types follow without another
// question.
void CFileTypeRegistration::AskAndRestoreFileTypes() {
  int policy = platform::Profile::User().GetInt("Misc", "RegisterFileType", 0);
  for (const DocumentType& type : types_) {
    if (policy == 2) return;
    if (type.extension.empty() || type.fileTypeId.empty()) continue;
    const std::string current = DefaultApplication(MimeTypeOf(type));
    // A type with no default at all is left alone, as is one that already points here; only
    // another program's claim leads to the question.
    if (current.empty() || current == DesktopId()) continue;
    if (policy != 1) {
      CFileTypeRegistrationDlg dialog(appName_);
      if (dialog.DoModal() != platform::IDOK) return;
    }
    SetDefaultApplication(MimeTypeOf(type), DesktopId());
    policy = 1;
  }
}

void CFileTypeRegistration::RegisterShellFileTypes() {
  // A path with a line break cannot stand in a desktop entry.
  for (const std::string* path : {&programPath, &shellPath})
    if (path->find_first_of("\r\n") != std::string::npos) return;
  const std::string data = DataHome();
  const bool changed = WriteIfChanged(data + "/" + kMimePackage, MimePackageText());
  WriteIfChanged(data + "/applications/" + DesktopId(), DesktopEntryText());
  WriteIfChanged(data + "/" + kThumbnailer, ThumbnailerText());
  std::error_code ec;
  // The database depends on the MIME package alone, so the other two files do not trigger a
  // rebuild. A missing cache does, even when the package text is unchanged.
  if (changed || !fs::exists(data + "/mime/mime.cache", ec)) UpdateMimeDatabase();
}

// Both output arguments are set but not cleared: generatorTypes becomes true when a generator type
// exists, and textEditor keeps the caller's value when no usable editor is found.
void CFileTypeRegistration::RegisterDocumentTypeExtras(bool& generatorTypes, std::string& textEditor) {
  const std::vector<std::string> editor = TextEditorCommand();
  bool editorUsable = !editor.empty();
  // A line break in any argument would split the Exec line of the desktop entry, so such an editor
  // counts as unusable.
  for (const std::string& a : editor) editorUsable = editorUsable && a.find_first_of("\r\n") == std::string::npos;
  const std::string editPath = DataHome() + "/applications/" + EditDesktopId();
  for (const DocumentType& type : types_) {
    if (type.generator) {
      generatorTypes = true;
      if (type.fileTypeId.empty()) continue;
      std::error_code ec;
      // When no usable editor is left, an entry from an earlier run is removed so that it does not
      // go on naming the old one.
      if (editorUsable) WriteIfChanged(editPath, EditEntryText(editor));
      else fs::remove(editPath, ec);
    } else if (!type.fileTypeId.empty() && !type.extension.empty()) {
      // The shell extension serves this extension with the item word.
      platform::Profile profile(ShellProfilePath());
      // The profile is written just when the stored word differs, so a repeated start does not
      // rewrite it.
      if (profile.GetString("Extensions", type.extension) != itemWord) {
        profile.WriteString("Extensions", type.extension, itemWord);
        profile.Flush();
      }
    }
  }
  if (editorUsable) textEditor = editor.front();
}

// Works without knowing what was registered: removing a missing file is no error here, and the
// default entries go through RemoveDefaultApplication, which leaves other programs' ids in place.
void CFileTypeRegistration::Unregister() {
  const std::string data = DataHome();
  std::error_code ec;
  for (const std::string& file : {data + "/" + kMimePackage, data + "/applications/" + DesktopId(),
                                  data + "/applications/" + EditDesktopId(), data + "/" + kThumbnailer})
    fs::remove(file, ec);
  for (const char* type : {kTraceType, kOlderTraceType, kGeneratorType}) RemoveDefaultApplication(type, DesktopId());
  // Without a profile file there are no extension keys to remove, so the profile is not opened at
  // all.
  if (fs::exists(ShellProfilePath(), ec)) {
    platform::Profile profile(ShellProfilePath());
    for (const DocumentType& type : types_)
      if (!type.generator && !type.extension.empty()) profile.RemoveKey("Extensions", type.extension);
    profile.Flush();
  }
  // The rebuild comes after the package file is gone, because the database is made from the
  // packages still in the folder.
  if (fs::exists(data + "/mime/packages", ec)) UpdateMimeDatabase();
}
