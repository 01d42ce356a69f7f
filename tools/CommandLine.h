// What the developer tools (tracetool, dravotool, unittool) share on their
// command lines: options they do not know are usage errors that name the
// option, and the programs' notices about a file name the file. Any thread
// (the message guard changes the process-wide message box handler).
#pragma once

#include <cctype>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/core/MessageBox.h"

namespace tools {

// An argument that reads as an option ("-" or "--" and a letter) but is
// none of the known ones: wrong usage, never taken for a file name (a file
// named so is given as ./NAME).
inline bool IsUnknownOption(const std::string& arg, std::span<const char* const> known) {
  if (arg.size() < 2 || arg[0] != '-') return false;
  const std::size_t first = arg[1] == '-' ? 2 : 1;
  if (first >= arg.size() || !std::isalpha(static_cast<unsigned char>(arg[first]))) return false;
  for (const char* option : known)
    if (arg == option) return false;
  return true;
}

// The first unknown option among the arguments; empty when there is none.
inline std::string FirstUnknownOption(const std::vector<std::string>& args, std::span<const char* const> known) {
  for (const std::string& arg : args)
    if (IsUnknownOption(arg, known)) return arg;
  return {};
}

// The program's text about a file with the file named after it: ": PATH"
// after a text that ends without a full stop ("Error reading from file,
// invalid file format: PATH"), " (PATH)" after one that ends with one
// ("Unexpected file format. (PATH)"); unchanged when it names the file.
inline std::string NameFileIn(const std::string& text, const std::string& path) {
  if (text.find(path) != std::string::npos) return text;
  return text.ends_with('.') ? text + " (" + path + ")" : text + ": " + path;
}

// For its lifetime (a file being opened), the program's notices on the
// message box handler (OK alone) name the file as NameFileIn does; the
// previous handler gets them, else the error stream.
class FileNamedMessages {
 public:
  explicit FileNamedMessages(const std::string& path) {
    // The handler owns what it needs: a job thread may still hold a copy
    // of it once this guard is gone.
    auto previous = std::make_shared<platform::MessageBoxHandler>();
    *previous = platform::SetMessageBoxHandler([previous, path](const platform::MessageBoxRequest& r) {
      platform::MessageBoxRequest named = r;
      if (r.buttons() == platform::MB_OK) named.text = NameFileIn(r.text, path);
      if (*previous) return (*previous)(named);
      std::fprintf(stderr, "%s\n", named.text.c_str());
      return platform::DefaultAnswer(named.type);
    });
    previous_ = *previous;
  }
  ~FileNamedMessages() { platform::SetMessageBoxHandler(previous_); }
  FileNamedMessages(const FileNamedMessages&) = delete;
  FileNamedMessages& operator=(const FileNamedMessages&) = delete;

 private:
  platform::MessageBoxHandler previous_;
};

}  // namespace tools
