// The interpreter of one decoding script: parses a ".dec" file with its
// includes into functions, globals and constants, binds the tree, and calls
// the script's functions by name. Parsing takes the interpreter's lock and
// the process-wide parse lock; callers hold the interpreter's lock around
// calls (GetLock). The error and message texts collect what went wrong.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "decoding/CPNode.h"
#include "decoding/CPValue.h"

class CPContext;

class CParser : public CPNode {
 public:  // any thread; one thread at a time per interpreter
  CParser();
  explicit CParser(const std::string& path);
  ~CParser() override;

  void ParseFile(const std::string& path);
  // The same parse of a script whose text is in hand: path names it (its
  // includes are found beside it, its messages name it).
  void ParseText(const std::string& path, const std::string& text);
  // The outermost call clears the halt flag first unless keepHalt is set
  // (a caller that cleared it itself before a halt could be asked for).
  void CallFunction(CPValue& result, const std::string& name, const CPValue& arguments, bool keepHalt = false);
  CPFunction* FindFunction(const std::string& name) const;
  void AddFunction(CPFunction* function);
  bool GetGlobal(const std::string& name, CPValue& value) const;
  bool GetConstant(const std::string& name, CPValue& value) const;
  void SetGlobal(const std::string& name, const CPValue& value);
  void SetConstant(const std::string& name, const CPValue& value);
  // The stored global (stable while the interpreter keeps it), or null.
  CPValue* FindGlobalSlot(const std::string& name);
  void AddParseError(const std::string& text, int line);
  void AddRunError(const std::string& text);
  void AddMessage(const std::string& text);
  bool FindIncludeFile(const std::string& name);
  bool OpenSourceFile(const std::string& path);
  bool CloseSourceFile();
  // The innermost source file being read (the scanner's input), or null.
  std::FILE* GetCurrentSourceFile() const;
  bool IsOutOfDate() const;
  void ResetInterpreter();
  // The folder searched for includes before the shared script folder.
  virtual std::string GetIncludeFolder() const { return {}; }

  void Dump(int depth) const override;
  CPValue Evaluate() override;  // calls "ProcessData"
  CPNode* Bind() override;

  void SetInputContext(CPContext* context) { input_ = context; }
  void SetOutputContext(CPContext* context) { output_ = context; }
  CPContext* GetInputContext() const { return input_; }
  CPContext* GetOutputContext() const { return output_; }
  const std::string& GetFilePath() const { return filePath_; }
  int GetErrorCount() const { return errorCount_; }
  int GetMessageCount() const { return messageCount_; }
  const std::string& GetErrorText() const { return errorText_; }
  const std::string& GetMessageText() const { return messageText_; }
  // The errors of the last parse (they stay when a call empties the error text).
  int GetParseErrorCount() const { return parseErrorCount_; }
  const std::string& GetParseErrorText() const { return parseErrorText_; }
  // Empties the error text and its count before a call.
  void ClearRunErrors() {
    errorText_.clear();
    errorCount_ = 0;
  }
  // The script's global of that name, else its constant, else NULL; read
  // under the interpreter's lock.
  CPValue GetVariable(const std::string& name);
  void ClearMessages() {
    messageText_.clear();
    messageCount_ = 0;
  }
  // The halt flag stops a running script at its next statement or loop
  // pass; any thread may set it.
  void SetHaltFlag(int halt) { halt_.store(halt); }
  int GetHaltFlag() const { return halt_.load(std::memory_order_relaxed); }
  std::uint32_t GetLoopLimit() const { return loopLimit_; }
  std::uint32_t GetCallDepthLimit() const { return callDepthLimit_; }
  std::recursive_mutex& GetLock() { return lock_; }

  // The current interpreter's contexts on this thread (none when no
  // interpreter is current).
  static CPContext* GetCurrentInputContext();
  static CPContext* GetCurrentOutputContext();
  static CParser* GetCurrentParser();
  // Process-wide: appends a predefined constant (copied into every parse).
  static void RegisterScriptConstant(const std::string& name, const CPValue& value);
  // Process-wide: the shared include folder (ends in a separator).
  static void SetSharedScriptFolder(const std::string& folder);
  static std::string GetSharedScriptFolder();

  // Error and message texts stop growing at this many bytes; their counts go on.
  static constexpr std::size_t kMaxTextLength = 65536;
  // At most this many files are opened by one parse (includes of includes).
  static constexpr int kMaxIncludedFiles = 1000;

 private:
  struct SourceFile {
    std::string path;
    std::time_t modified = 0;
    long long modifiedNs = 0;
    long long size = 0;
  };
  struct OpenFile {
    std::FILE* file;
    std::string path;
    std::string folder;
  };
  void ParseLocked(const std::string& path, const std::string* text);
  bool OpenSourceText(const std::string& path, const std::string& text);
  void AddPredefinedConstants();
  // What the globals and constants hold (their memory as last counted).
  std::size_t HeldMemory() const;
  static void AppendBounded(std::string& text, const std::string& piece);

  CPContext* input_ = nullptr;
  CPContext* output_ = nullptr;
  std::string filePath_;
  int messageCount_ = 0;
  int errorCount_ = 0;
  int parseErrorCount_ = 0;
  std::string parseErrorText_;
  std::string errorText_;
  std::string messageText_;
  std::unordered_map<std::string, CPFunction*> functions_;
  std::unordered_map<std::string, CPValue> globals_;
  std::unordered_map<std::string, CPValue> constants_;
  std::vector<SourceFile> sources_;
  std::vector<OpenFile> open_;
  int filesOpened_ = 0;
  std::time_t parseTime_ = 0;
  std::atomic<int> halt_{0};
  std::uint32_t loopLimit_ = 40000;
  std::uint32_t callDepthLimit_ = 1000;
  std::recursive_mutex lock_;
};
