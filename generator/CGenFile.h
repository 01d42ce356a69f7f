// The language-neutral generator document model: reads a generator script
// and the files it includes with a character-level tokenizer into key=value
// statements, hands each statement to the language layer (lookups, values,
// rows, file-wide statements: virtual operations that CUsbGenFile
// overrides), and keeps what the editor and the trace view need of a load:
// the include tree, the error list and the map from rows to source lines.
// User-interface thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ProgressReporter;

namespace gen {

// The value of a statement.
struct GenValue {
  std::string text;      // at most 69,999 characters kept
  std::int32_t number = 0;
  int bracketed = 0;     // 1: written in brackets or quotes
  int bracket = 0;       // 0 plain, 1 double quotes, 2 parentheses
};

struct GenError {
  std::string message;
  int code = 0;
  int line = 0;          // local line in file
  std::string file;
};

class CGenIncludeNode {
 public:
  static constexpr int kOpenLastLine = 2147483647;
  explicit CGenIncludeNode(std::string path, int firstLine = 0, CGenIncludeNode* parent = nullptr);

  void SetPath(const std::string& path);
  // Path and modification time ("%x %H:%M:%S"), then each child's
  // description after "\n".
  std::string Describe() const;

  std::string path;
  std::int64_t modified = 0;  // seconds since the epoch, 0 when unknown
  int firstLine = 0;
  int lastLine = kOpenLastLine;
  CGenIncludeNode* parent = nullptr;
  std::vector<std::unique_ptr<CGenIncludeNode>> children;
  // Included by a path relative to the script's folders: the file moves
  // with the script when it is saved elsewhere with its included files.
  bool relative = false;
};

class CGenFile;

// A row being built from a starting statement and the statements after it.
class CGenRowBuilder {
 public:
  virtual ~CGenRowBuilder() = default;
  virtual bool Begin(CGenFile& document) = 0;
  virtual bool ApplyKey(int token, const GenValue& value) = 0;
  virtual bool SetStart(int token, const GenValue& value) = 0;
  int sourceLine = 0;  // global line of the starting statement
};

class CGenFile {
 public:
  CGenFile();
  virtual ~CGenFile();

  // The whole load of a script: starts fresh (error list, include tree,
  // rows, counters and the language layer's state), reads the script and
  // its includes. False when the script failed or the load was cancelled;
  // what was read before the failure stays.
  bool BuildRowsFromScript(const std::string& path);
  // The same load of a main script whose bytes are in hand (path names it:
  // its includes are found beside it, its errors name it).
  bool BuildRowsFromText(const std::string& path, const std::string& bytes);
  // Reads one file (the main script or an include).
  bool LoadScript(const std::string& path);
  // Reads the bytes of the file being loaded.
  bool LoadScriptText(const std::string& bytes);
  // One statement; false ends the load of the file.
  virtual bool ProcessStatement(CGenRowBuilder*& pending, std::string key, GenValue value);

  // Errors.
  const std::vector<GenError>& Errors() const { return errors_; }
  void AddError(const std::string& message, int code, int line, const std::string& file);
  void ReportError(const std::string& message, int code = 0);
  void ReportErrorAtLine(const std::string& message, int globalLine, int code = 0);

  // Include tree services.
  const CGenIncludeNode* IncludeRoot() const { return root_.get(); }
  bool RowToSource(int row, std::string& file, int& line) const;
  // Maps a global line to its file and local line.
  bool GlobalToSource(int globalLine, std::string& file, int& line) const;
  bool SourceToRows(const std::string& file, int line, std::vector<int>& rows) const;
  std::vector<std::string> CollectScriptFiles() const;
  void RenameScriptFile(const std::string& oldPath, const std::string& newPath);
  bool IsChangedOnDisk();
  const std::vector<int>& RowLines() const { return rowLines_; }

  // Save checks: the files among `edited` that are read-only on disk
  // block the save. Returns the message to show, empty when the save may go on.
  std::string CheckReadOnlyFiles(const std::vector<std::string>& edited) const;

  const std::string& ScriptPath() const { return scriptPath_; }
  int GlobalLine() const { return globalLine_; }
  void RequestCancel() { cancel_ = true; }
  // Cancelled by a request or at the load's progress display.
  bool IsCancelled();

  // Active generator: one document of a set at a time.
  bool IsActiveGenerator() const { return active_; }
  void SetActiveGenerator(const std::vector<CGenFile*>& sameTemplate);

  // The folder relative includes are taken from after a "sourcedir"
  // statement (empty: the including file's folder).
  const std::string& SourceFolder() const { return sourceFolder_; }

 public:  // language layer (virtual)
  virtual std::optional<int> LookupKeyword(const std::string& key) { return std::nullopt; }
  virtual std::optional<int> LookupValue(int token, const std::string& text) { return std::nullopt; }
  virtual std::int32_t ParseSpecialValue(const GenValue& value) { return 0; }
  virtual bool AcceptBracketedValue(int token, const GenValue& value) { return true; }
  virtual void NormaliseValue(const std::string& key, GenValue& value);
  virtual bool EndsPendingRow(int token, const GenValue& value) { return true; }
  virtual bool ApplyGlobalStatement(int token, const GenValue& value) { return false; }
  virtual CGenRowBuilder* CreateRowBuilder(int token, const GenValue& value) { return nullptr; }
  virtual bool CommitRow(CGenRowBuilder& row);
  virtual bool OnComment(const std::string& text) { return true; }
  virtual bool ContinueAfterError() { return false; }
  virtual bool OpenDespiteErrors() { return false; }
  virtual bool FinishLoad() { return true; }
  // Resets the language layer's state at the start of a load.
  virtual void ResetLoadState() {}

  // Numbers of the language (hexadecimal, binary, decimal with octal
  // leading zero); empty when the text is no number.
  static std::optional<std::int32_t> ParseNumber(const std::string& text);
  // A byte list; the byte count, or -1 when it is refused (64,000
  // characters or more; more than 4,000 bytes shows the "Error" box).
  static int ParseByteList(const std::string& text, std::vector<std::uint8_t>& bytes);
  static bool IsNameChar(int c);

 protected:
  // Completes a pending row with the counter set for it (last "}" or the
  // current line minus 1).
  bool CompletePending(CGenRowBuilder*& pending);
  void ResetState();

  std::vector<int> rowLines_;
  int lastBraceLine_ = 0;
  int braceDepth_ = 0;

 private:
  // The load of BuildRowsFromScript; bytes is null when the script could
  // not be read.
  bool BuildRows(const std::string& path, const std::string* bytes);
  bool ProcessInclude(CGenRowBuilder*& pending, const std::string& key, const GenValue& value);
  std::string ResolveIncludePath(const std::string& value) const;
  CGenIncludeNode* NodeForGlobal(int global, const CGenIncludeNode& node) const;

  std::vector<GenError> errors_;
  std::unique_ptr<CGenIncludeNode> root_;
  CGenIncludeNode* current_ = nullptr;
  int globalLine_ = 0;
  bool cancel_ = false;
  bool active_ = false;
  std::string scriptPath_;
  std::string sourceFolder_;
  // The load's progress display (while a file above 4,096 bytes loads) and
  // the bytes it advances by.
  ::ProgressReporter* progress_ = nullptr;
  static constexpr std::size_t kLoadChunk = 4095;
  bool sourceFolderAbsolute_ = false;  // set by an absolute "sourcedir"
};

// Where each file of a script's include tree goes when the script is saved
// as `newPath` with its included files: the main file to `newPath`, files
// included by a relative path to the same relative place under the new
// folder; files included by an absolute path stay. Empty with `error` set
// when two different files would land on one path.
struct GenFileMove {
  std::string from;
  std::string to;
};
std::vector<GenFileMove> PlanScriptSaveAs(const CGenFile& document, const std::string& newPath, bool withIncludes,
                                          std::string& error);

}  // namespace gen
