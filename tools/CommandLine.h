// What the developer tools (tracetool, dravotool, unittool) share on their
// command lines: options they do not know are usage errors that name the
// option, and the programs' notices about a file name the file. Any thread
// (the message guard changes the process-wide message box handler).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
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

// Why a file cannot be read as a command's input (a text to synthesize, a
// memory image, a script, a ROM listing), in the system's words ("No such
// file or directory", "Is a directory", "Permission denied"); empty for
// one that can be read. A folder is no input (the system opens one and it
// reads as empty). A pipe (`synth /dev/stdin`) is left to the command's
// own reading and not opened here: a reader that comes and goes would let
// its writer start writing to nobody.
inline std::string InputFileProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(st.st_mode)) return {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

// "Cannot open PATH (why)" for an input file InputFileProblem refuses;
// empty for one that can be read.
inline std::string InputFileRefusal(const std::string& path) {
  const std::string problem = InputFileProblem(path);
  return problem.empty() ? problem : "Cannot open " + path + " (" + problem + ")";
}

// For its lifetime, the program's notices get their text from `retext`
// before they go on to the previous handler, else to the error stream.
class RetextedMessages {
 public:
  using Retext = std::function<std::string(const platform::MessageBoxRequest&)>;
  explicit RetextedMessages(Retext retext) {
    // The handler owns what it needs: a job thread may still hold a copy
    // of it once this guard is gone.
    auto previous = std::make_shared<platform::MessageBoxHandler>();
    *previous = platform::SetMessageBoxHandler([previous, retext](const platform::MessageBoxRequest& r) {
      platform::MessageBoxRequest retexted = r;
      retexted.text = retext(r);
      if (*previous) return (*previous)(retexted);
      std::fprintf(stderr, "%s\n", retexted.text.c_str());
      return platform::DefaultAnswer(retexted.type);
    });
    previous_ = *previous;
  }
  ~RetextedMessages() { platform::SetMessageBoxHandler(previous_); }
  RetextedMessages(const RetextedMessages&) = delete;
  RetextedMessages& operator=(const RetextedMessages&) = delete;

 private:
  platform::MessageBoxHandler previous_;
};

// For its lifetime, the program's notice `text` about a file it could not
// open, which names neither the file nor why ("Selected .utg cannot be
// opened."), has both after it: "TEXT (PATH: why)".
class UnreadableFileNamed : public RetextedMessages {
 public:
  UnreadableFileNamed(const std::string& text, const std::string& path)
      : RetextedMessages([text, path](const platform::MessageBoxRequest& r) {
          if (r.text != text) return r.text;
          const std::string problem = InputFileProblem(path);
          return r.text + " (" + path + (problem.empty() ? "" : ": " + problem) + ")";
        }) {}
};

// For its lifetime (a file being opened), the program's notices on the
// message box handler (OK alone) name the file as NameFileIn does.
class FileNamedMessages : public RetextedMessages {
 public:
  explicit FileNamedMessages(const std::string& path)
      : RetextedMessages([path](const platform::MessageBoxRequest& r) {
          return r.buttons() == platform::MB_OK ? NameFileIn(r.text, path) : r.text;
        }) {}
};

}  // namespace tools
