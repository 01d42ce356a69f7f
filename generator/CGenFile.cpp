/*
 * Loads a generator script into rows and keeps the map between rows and script lines. BuildRows
 * resets the document, LoadScriptText cuts the text into key and value pairs, and ProcessStatement
 * hands each pair to the pending row, the document or a new row. An include statement loads its
 * file recursively at that point. All files share one running line counter, globalLine_; each
 * include node stores the span it covers and rowLines_ stores one such number per row. The source
 * lookups, rename, change check and save planning work on that tree after a load.
 */
#include "generator/CGenFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "trace/ProgressReporter.h"

namespace gen {

namespace {

// Longer keys are cut, not reported: of 120 characters the first 99 are kept.
constexpr std::size_t kMaxKey = 99;
constexpr std::size_t kMaxValue = 69999;

std::string LowerCopy(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool SamePath(const std::string& a, const std::string& b) { return LowerCopy(a) == LowerCopy(b); }

// A path as the include tree keeps it: the one the document and the editor
// use too (absolute, without "." or "..", links resolved), so that a file
// reached by two spellings is one file.
std::string TreePath(const std::filesystem::path& path) { return platform::AbsolutePath(path.string()); }

// Whole seconds. A failed stat also gives 0, so callers that must tell the two apart pass ok.
std::int64_t FileTime(const std::string& path, bool* ok = nullptr) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (ok) *ok = false;
    return 0;
  }
  if (ok) *ok = true;
  return static_cast<std::int64_t>(st.st_mtime);
}

// Reads a file's bytes. False when it cannot be read.
bool ReadBytes(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  bytes = buffer.str();
  return true;
}

// A script's bytes as text: CR LF becomes LF.
std::string ScriptText(const std::string& raw) {
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Only a CR directly before LF is dropped; a lone CR stays in the text and does not count as a
    // line end.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text += raw[i];
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------- include node

CGenIncludeNode::CGenIncludeNode(std::string p, int first, CGenIncludeNode* parentNode)
    : firstLine(first), parent(parentNode) {
  SetPath(p);
}

// Path and time are set together, so the next change check compares with the time of this very
// file. An empty path gets time 0, which WalkChanged takes as "nothing to compare with".
void CGenIncludeNode::SetPath(const std::string& p) {
  path = p;
  modified = FileTime(p);
}

// Lists the node and then its includes depth first, one line each, with the stored time rather
// than the present one.
std::string CGenIncludeNode::Describe() const {
  char when[64] = "";
  std::time_t t = static_cast<std::time_t>(modified);
  std::tm tmValue{};
  localtime_r(&t, &tmValue);
  std::strftime(when, sizeof when, "%x %H:%M:%S", &tmValue);
  std::string text = path + when;
  for (const auto& child : children) text += "\n" + child->Describe();
  return text;
}

// ---------------------------------------------------------------- document

CGenFile::CGenFile() : root_(std::make_unique<CGenIncludeNode>(std::string())) {}
CGenFile::~CGenFile() = default;

// Dot, slash and minus are not name characters, so a value holding them has to stand in quotes or
// parentheses to be read whole.
bool CGenFile::IsNameChar(int c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '$' || c == ':' || c == '@' || c == '[' || c == ']' ||
         c == '_';
}

void CGenFile::ResetState() {
  errors_.clear();
  rowLines_.clear();
  globalLine_ = 0;
  lastBraceLine_ = 0;
  braceDepth_ = 0;
  cancel_ = false;
  sourceFolder_.clear();
  sourceFolderAbsolute_ = false;
  root_ = std::make_unique<CGenIncludeNode>(std::string());
  // The assignment above frees the old tree, so current_ must be pointed at the new root before
  // anything uses it.
  current_ = root_.get();
  ResetLoadState();
}

bool CGenFile::BuildRowsFromScript(const std::string& path) {
  std::string bytes;
  const bool read = ReadBytes(path, bytes);
  // An unreadable file still goes through BuildRows with a null text: the former contents are
  // cleared and the root gets the new path before false is returned.
  return BuildRows(path, read ? &bytes : nullptr);
}

// Only the main text comes from memory; its includes are still read from disk, relative to the
// folder of path.
bool CGenFile::BuildRowsFromText(const std::string& path, const std::string& bytes) { return BuildRows(path, &bytes); }

bool CGenFile::BuildRows(const std::string& path, const std::string* bytes) {
  ResetState();
  scriptPath_ = path;
  // The main file goes by its absolute path: its includes are resolved
  // against its own folder however the path was given.
  root_->SetPath(path.empty() ? path : TreePath(path));
  // The counter is 0 here and LoadScriptText raises it to 1 before the first character, so
  // subtracting firstLine gives line numbers that start at 1.
  root_->firstLine = globalLine_;
  current_ = root_.get();
  bool ok = bytes != nullptr && LoadScriptText(*bytes);
  root_->lastLine = globalLine_;
  // FinishLoad runs only after a load that succeeded; a cancel makes the result false even then.
  if (ok) ok = FinishLoad();
  return ok && !cancel_;
}

void CGenFile::AddError(const std::string& message, int code, int line, const std::string& file) {
  errors_.push_back({message, code, line, file});
}

void CGenFile::ReportError(const std::string& message, int code) { ReportErrorAtLine(message, globalLine_, code); }

// Errors are stored with a file and a line local to it, translated from the shared counter through
// the include tree.
void CGenFile::ReportErrorAtLine(const std::string& message, int globalLine, int code) {
  std::string file;
  int line = 0;
  GlobalToSource(globalLine, file, line);
  AddError(message, code, line, file);
}

void CGenFile::NormaliseValue(const std::string& key, GenValue& value) {
  // Marker texts and file paths keep their case (file names are case
  // sensitive here).
  if (key != "marker" && key != "include" && key != "sourcedir") value.text = LowerCopy(value.text);
}

bool CGenFile::CommitRow(CGenRowBuilder& row) {
  // The index in rowLines_ is the row number, so each committed row needs exactly one entry.
  // SourceToRows searches the list by halving and relies on the lines never decreasing.
  rowLines_.push_back(row.sourceLine);
  return true;
}

bool CGenFile::CompletePending(CGenRowBuilder*& pending) {
  const int saved = globalLine_;
  globalLine_ = lastBraceLine_ != 0 ? lastBraceLine_ : globalLine_ - 1;
  const bool ok = CommitRow(*pending);
  globalLine_ = saved;
  pending = nullptr;
  // A brace line left standing would be taken as the end of the next row.
  lastBraceLine_ = 0;
  return ok;
}

// ---------------------------------------------------------------- reading

bool CGenFile::IsCancelled() {
  // The answer sticks: once cancelled, the reporter is not asked again.
  if (!cancel_ && progress_ != nullptr && progress_->IsCancelled() != 0) cancel_ = true;
  return cancel_;
}

// Expects the include node to be in place already; it neither resets the document nor touches the
// tree.
bool CGenFile::LoadScript(const std::string& path) {
  std::string bytes;
  return ReadBytes(path, bytes) && LoadScriptText(bytes);
}

bool CGenFile::LoadScriptText(const std::string& bytes) {
  std::string text = ScriptText(bytes);
  // Every file begins on a fresh number, so the first line of an include is one above the line of
  // the include statement.
  ++globalLine_;
  // A file above 4,096 bytes loads under a cancellable progress display
  // (the outermost file's; the includes inside it share it).
  std::unique_ptr<ProgressReporter> ownProgress;
  if (progress_ == nullptr && text.size() > 4096) {
    ownProgress = CreateProgressReporter();
    progress_ = ownProgress.get();
    progress_->Begin("Loading file...", true, static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), 0xFFFFFFFFu)),
                     nullptr);
  }
  // Runs on every way out, errors and cancel included. It is declared after ownProgress and
  // therefore destroyed first, so progress_ is cleared before the reporter goes. An include that
  // shares the display owns nothing and leaves it open.
  struct EndProgress {
    CGenFile& file;
    std::unique_ptr<ProgressReporter>& own;
    ~EndProgress() {
      if (own) {
        own->End();
        file.progress_ = nullptr;
      }
    }
  } endProgress{*this, ownProgress};
  text += ' ';  // ends a final token

  // The row being filled. It is committed by a statement that ends it, by an include, by a failing
  // statement or at the end of the text.
  CGenRowBuilder* pending = nullptr;
  // 0 between statements, 1 inside a key, 2 after a key, 3 after "=", 4 inside a plain value, 5
  // inside quotes or parentheses, 6 in a line comment.
  int state = 0;
  std::string key, value, brackets, comment;
  // The line where the key began, since a missing "=" may be noticed only lines later.
  int keyLine = 0;

  // Reports the character and goes on in the same state; a=-5 reports the minus and then reads 5.
  auto unexpected = [this](char c) { ReportError(std::string("'") + c + "' unexpected"); };
  // bracketed is 0 for a plain value and 1 otherwise; bracket is 1 for quotes, 2 for parentheses
  // and 0 for none.
  auto process = [&](int bracketed, int bracket) -> bool {
    GenValue v;
    v.text = value;
    v.bracketed = bracketed;
    v.bracket = bracket;
    const bool ok = ProcessStatement(pending, key, std::move(v));
    key.clear();
    value.clear();
    // A failing statement ends the file; the row built before it is kept.
    if (!ok && pending != nullptr) CompletePending(pending);
    return ok;
  };
  auto brace = [this](char c) {
    if (c == '{') ++braceDepth_;
    if (c == '}') {
      --braceDepth_;
      lastBraceLine_ = globalLine_;
    }
  };

  bool inBlock = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inBlock) {
      if (c == '\n') ++globalLine_;
      if (c == '*' && i + 1 < text.size() && text[i + 1] == '/') inBlock = false;  // the '/' comes next
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      inBlock = true;  // this '/' still reaches the tokenizer
    }
    if (progress_ != nullptr && i % kLoadChunk == kLoadChunk - 1 && progress_->Advance(kLoadChunk) != 0) cancel_ = true;
    // Leaves without committing the pending row. ProcessInclude ignores the result of the nested
    // load, so after a cancel inside an include the outer loop stops here at its next character.
    if (cancel_) return false;

    switch (state) {
      case 0:
        if (c == ';' || c == '#') {
          state = 6;
          comment.assign(1, c);
        } else if (IsNameChar(c)) {
          key.assign(1, c);
          keyLine = globalLine_;
          state = 1;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '/' || c == '{' || c == '}') {
          brace(c);
        } else {
          unexpected(c);
        }
        break;
      case 1:
        if (IsNameChar(c)) {
          if (key.size() < kMaxKey) key += c;
        } else if (c == ';' || c == '#') {
          // A key cut off by a comment before its "=" is dropped without an error.
          key.clear();
          state = 6;
          comment.assign(1, c);
        } else if (c == '=') {
          state = 3;
        } else if (c == '(' || c == '"') {
          brackets.assign(1, c);
          value.clear();
          state = 5;
        } else {
          state = 2;
        }
        break;
      case 2:
        if (c == '=') {
          state = 3;
        } else if (c == '(' || c == '"') {
          brackets.assign(1, c);
          value.clear();
          state = 5;
        } else if (IsNameChar(c)) {
          // The first name is given up and the second becomes the key: "data in=3" reports data
          // and continues with in=3.
          ReportErrorAtLine("Unable to process '" + key + "', '=' expected", keyLine);
          key.assign(1, c);
          keyLine = globalLine_;
          state = 1;
        } else if (c == ';' || c == '#') {
          key.clear();
          state = 6;
          comment.assign(1, c);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '/') {
        } else {
          unexpected(c);
        }
        break;
      case 3:
        if (c == '(' || c == '"') {
          brackets.assign(1, c);
          value.clear();
          state = 5;
        } else if (IsNameChar(c)) {
          value.assign(1, c);
          state = 4;
        } else if (c == ';' || c == '#') {
          key.clear();
          state = 6;
          comment.assign(1, c);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '/') {
        } else {
          unexpected(c);
        }
        break;
      case 4:
        if (IsNameChar(c)) {
          if (value.size() < kMaxValue) value += c;
          break;
        }
        // The statement runs before the character that ended it is handled. In "a=1}" the brace
        // line is thus recorded for the row that took a=1, not used up in closing the row before
        // it.
        if (!process(0, 0)) return false;
        state = 0;
        if (c == ' ' || c == '\t' || c == '\n' || c == '/' || c == '{' || c == '}') {
          brace(c);
        } else if (c == ';' || c == '#') {
          state = 6;
          comment.assign(1, c);
        } else {
          unexpected(c);
        }
        break;
      case 5: {
        // brackets is a stack of open marks. Only the closing mark of the outermost one ends the
        // value; inner marks stay in the text. A ")" directly inside inner quotes is plain text,
        // so ("a)") yields "a)" with its quotes.
        const char open = c == ')' ? '(' : c;
        if ((c == ')' || c == '"') && brackets.size() == 1 && brackets[0] == open) {
          const int kind = c == ')' ? 2 : 1;
          brackets.clear();
          state = 0;
          if (!process(1, kind)) return false;
        } else if ((c == ')' || c == '"') && brackets.back() == open) {
          brackets.pop_back();
          if (value.size() < kMaxValue) value += c;
        } else if (c == '(' || c == '"') {
          brackets += c;
          if (value.size() < kMaxValue) value += c;
        } else {
          if (value.size() < kMaxValue) value += c;
        }
        break;
      }
      case 6:
        if (c == '\n') {
          // The text passed on starts with its ";" or "#" and has no line end.
          OnComment(comment);
          comment.clear();
          state = 0;
        } else {
          comment += c;
        }
        break;
    }
    // Counted after the character was handled, so a statement ended by the newline still belongs
    // to the line it stands on.
    if (c == '\n') ++globalLine_;
  }

  if (pending != nullptr) {
    if (!CompletePending(pending)) return false;
  }
  // Brackets left open are reported from the innermost outwards. Their statement never runs, yet
  // the load counts as successful.
  for (auto it = brackets.rbegin(); it != brackets.rend(); ++it)
    ReportError(std::string("No matching bracket for '") + *it + "' found");
  return true;
}

// Tries the meanings of a statement in a fixed order: include keys, the pending row, document-wide
// settings, then the start of a new row. False ends the file that holds the statement.
bool CGenFile::ProcessStatement(CGenRowBuilder*& pending, std::string key, GenValue value) {
  key = LowerCopy(key);
  NormaliseValue(key, value);

  if (key == "sourcedir" || key == "include") {
    // The row has to be committed first, or the rows of the included file would come before it.
    if (pending != nullptr) {
      if (!CompletePending(pending)) {
        ReportError("Cannot create packet");
        return false;
      }
    }
    return ProcessInclude(pending, key, value);
  }

  std::optional<int> token = LookupKeyword(key);
  if (!token) {
    ReportError("Invalid token: " + key);
    return false;
  }

  // A plain value is looked up as a word of this keyword first, then read as a number, then as a
  // special value. Zero is valid from the first two, but from ParseSpecialValue anything below 1
  // means failure.
  if (value.bracketed == 0) {
    if (std::optional<int> word = LookupValue(*token, value.text)) {
      value.number = *word;
    } else if (std::optional<std::int32_t> number = ParseNumber(value.text)) {
      value.number = *number;
    } else {
      value.number = ParseSpecialValue(value);
      if (value.number < 1) {
        ReportError("Invalid value: " + value.text);
        return false;
      }
    }
  } else {
    value.number = 0;
    AcceptBracketedValue(*token, value);
  }

  // The pending row has first claim on a key; only one it refuses can end the row or mean
  // something else.
  if (pending != nullptr && pending->ApplyKey(*token, value)) return true;

  if (pending != nullptr && EndsPendingRow(*token, value)) {
    if (!CompletePending(pending)) ReportError("Cannot create packet");
  }

  if (ApplyGlobalStatement(*token, value)) return true;

  if (CGenRowBuilder* row = CreateRowBuilder(*token, value)) {
    row->sourceLine = globalLine_;
    // pending is set only when both calls succeed, so a row that fails to start is never
    // committed.
    if (row->Begin(*this) && row->SetStart(*token, value)) {
      pending = row;
      return true;
    }
    return false;
  }

  ReportError("Unable to process: " + key + "=" + value.text);
  return false;
}

// Backslashes count as separators. In /s/main.utg, inc\a.utg becomes /s/inc/a.utg; with a source
// folder /lib it becomes /lib/inc/a.utg.
std::string CGenFile::ResolveIncludePath(const std::string& raw) const {
  std::string path = raw;
  std::replace(path.begin(), path.end(), '\\', '/');
  std::filesystem::path p(path);
  if (p.is_relative()) {
    std::filesystem::path base = !sourceFolder_.empty()
                                     ? std::filesystem::path(sourceFolder_)
                                     : std::filesystem::path(current_->path).parent_path();
    p = base / p;
  }
  return TreePath(p);
}

bool CGenFile::ProcessInclude(CGenRowBuilder*& pending, const std::string& key, const GenValue& value) {
  // A relative folder builds on the one already set: b after /a gives /a/b. The setting is not
  // restored at the end of an included file.
  if (key == "sourcedir") {
    // The folder becomes the base of later relative includes; the
    // process's working folder is left alone.
    sourceFolder_ = ResolveIncludePath(value.text);
    std::string raw = value.text;
    std::replace(raw.begin(), raw.end(), '\\', '/');
    // Taken from the text as written, because sourceFolder_ has been made absolute by now.
    sourceFolderAbsolute_ = std::filesystem::path(raw).is_absolute();
    return true;
  }
  const std::string path = ResolveIncludePath(value.text);
  // Only the chain of including files is searched: a file may be included twice side by side, but
  // not from within itself.
  for (const CGenIncludeNode* node = current_; node != nullptr; node = node->parent) {
    if (SamePath(node->path, path)) {
      ReportError("Recursive include of '" + path + "' can not be processed");
      return false;
    }
  }
  {
    // A folder is no file to read, though the system lets it be opened: a
    // plain value ends at its first "/", so include=inc/a.utg names the
    // folder "inc".
    std::error_code ec;
    std::ifstream probe(path);
    if (!probe || std::filesystem::is_directory(path, ec)) {
      ReportError("Unable to open include file '" + path + "'");
      return false;
    }
  }
  // firstLine is the line of the include statement; lastLine follows once the nested load has
  // moved the counter.
  auto node = std::make_unique<CGenIncludeNode>(path, globalLine_, current_);
  CGenIncludeNode* child = node.get();
  {
    std::string raw = value.text;
    std::replace(raw.begin(), raw.end(), '\\', '/');
    // True only if the whole chain up to the root was written with relative paths.
    // PlanScriptSaveAs lets just such files move with the script.
    child->relative = std::filesystem::path(raw).is_relative() && !sourceFolderAbsolute_ &&
                      (current_ == root_.get() || current_->relative);
  }
  current_->children.push_back(std::move(node));
  CGenIncludeNode* parent = current_;
  current_ = child;
  // Set aside so that a row in the included file cannot take a brace of this file as its end.
  const int savedBrace = lastBraceLine_;
  lastBraceLine_ = 0;
  LoadScript(path);  // an error inside ends only the included file
  lastBraceLine_ = savedBrace;
  current_ = parent;
  child->lastLine = globalLine_;
  return true;
}

// ---------------------------------------------------------------- values

std::optional<std::int32_t> CGenFile::ParseNumber(const std::string& text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // Ten characters are the prefix and eight digits, which just fill 32 bits; 0xFFFFFFFF comes
    // out as -1.
    if (text.size() > 10) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 2; i < text.size(); ++i) {
      if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
      v = v * 16 + static_cast<std::uint32_t>(std::stoi(std::string(1, text[i]), nullptr, 16));
    }
    return static_cast<std::int32_t>(v);
  }
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
    // The prefix and at most 32 binary digits.
    if (text.size() > 34) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 2; i < text.size(); ++i) {
      if (text[i] != '0' && text[i] != '1') return std::nullopt;
      v = (v << 1) | static_cast<std::uint32_t>(text[i] - '0');
    }
    return static_cast<std::int32_t>(v);
  }
  // Ten digits can exceed 32 bits, so they are summed in 64 bits and the low 32 kept: 4294967295
  // gives -1.
  if (text.empty() || text.size() > 10) return std::nullopt;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  // Read as "%i" reads it: a leading zero selects octal and the reading
  // stops at the first digit that is not octal.
  std::uint64_t v = 0;
  // "017" gives 15, and "019" gives 1 because reading stops at the 9.
  if (text[0] == '0') {
    for (std::size_t i = 1; i < text.size() && text[i] >= '0' && text[i] <= '7'; ++i) v = v * 8 + (text[i] - '0');
  } else {
    for (char c : text) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

// Reads tokens as hex and keeps the low byte of each: "1 a0 1ff" gives 01, A0, FF. Returns the
// count, 0 for empty text, or -1 with an empty list when the text has 64000 characters or more or
// yields over 4000 bytes.
int CGenFile::ParseByteList(const std::string& text, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (text.size() >= 64000) return -1;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ';' || c == '#') break;
    if (!IsNameChar(c)) {
      ++i;
      continue;
    }
    std::uint32_t v = 0;
    bool digits = true;
    // The whole token is consumed even after its digits end. A colon is a name character, so
    // "12:34" is one token and gives the single byte 0x12.
    for (; i < text.size() && IsNameChar(text[i]); ++i) {
      const unsigned char d = static_cast<unsigned char>(text[i]);
      if (digits && std::isxdigit(d)) {
        v = v * 16 + static_cast<std::uint32_t>(std::isdigit(d) ? d - '0' : std::tolower(d) - 'a' + 10);
      } else {
        digits = false;  // "%x" stops at the first character that is no hex digit
      }
    }
    bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
    if (bytes.size() > 4000) {
      platform::MessageBox("Error", platform::MB_OK | platform::MB_ICONERROR, "Error");
      bytes.clear();
      return -1;
    }
  }
  return static_cast<int>(bytes.size());
}

// ---------------------------------------------------------------- include tree services

namespace {

// Finds the deepest node whose span, both ends included, holds the line; without a fitting child
// it is the node itself, so the result is never null.
const CGenIncludeNode* Claim(const CGenIncludeNode& node, int global) {
  for (const auto& child : node.children)
    if (child->firstLine <= global && global <= child->lastLine) return Claim(*child, global);
  return &node;
}

// Parents come before their includes, which puts the main script first in CollectScriptFiles.
void CollectNodes(const CGenIncludeNode& node, std::vector<const CGenIncludeNode*>& out) {
  out.push_back(&node);
  for (const auto& child : node.children) CollectNodes(*child, out);
}

void CollectMutable(CGenIncludeNode& node, std::vector<CGenIncludeNode*>& out) {
  out.push_back(&node);
  for (auto& child : node.children) CollectMutable(*child, out);
}

}  // namespace

bool CGenFile::GlobalToSource(int global, std::string& file, int& line) const {
  const CGenIncludeNode* node = Claim(*root_, global);
  int local = global - node->firstLine;
  for (const auto& child : node->children)
    if (child->lastLine < global) local -= child->lastLine - child->firstLine;
  file = node->path;
  line = local;
  return true;
}

bool CGenFile::RowToSource(int row, std::string& file, int& line) const {
  // A row outside the list leaves file and line untouched.
  if (row < 0 || row >= static_cast<int>(rowLines_.size())) return false;
  return GlobalToSource(rowLines_[row], file, line);
}

// The reverse of GlobalToSource, with up to one row for each place the file is included. True
// means the file belongs to the script, even if no row was found.
bool CGenFile::SourceToRows(const std::string& file, int line, std::vector<int>& rows) const {
  rows.clear();
  std::vector<const CGenIncludeNode*> nodes;
  CollectNodes(*root_, nodes);
  bool found = false;
  for (const CGenIncludeNode* node : nodes) {
    if (!SamePath(node->path, file)) continue;
    found = true;
    long long g = std::min<long long>(static_cast<long long>(line) + node->firstLine, node->lastLine);
    for (const auto& child : node->children)
      if (child->firstLine <= g) g += child->lastLine - child->firstLine;
    auto it = std::upper_bound(rowLines_.begin(), rowLines_.end(), static_cast<int>(std::min<long long>(g, 2147483647)));
    if (it == rowLines_.begin()) continue;  // no row at or before the line
    --it;
    rows.push_back(static_cast<int>(it - rowLines_.begin()));
  }
  return found;
}

std::vector<std::string> CGenFile::CollectScriptFiles() const {
  std::vector<const CGenIncludeNode*> nodes;
  CollectNodes(*root_, nodes);
  std::vector<std::string> files;
  for (const CGenIncludeNode* node : nodes) {
    bool seen = false;
    for (const std::string& f : files) seen = seen || SamePath(f, node->path);
    if (!seen) files.push_back(node->path);
  }
  return files;
}

// SetPath reads the time of the new file, so the rename itself does not show up as a change.
// scriptPath_ is compared separately because it keeps the path as it was given.
void CGenFile::RenameScriptFile(const std::string& oldPath, const std::string& newPath) {
  std::vector<CGenIncludeNode*> nodes;
  CollectMutable(*root_, nodes);
  for (CGenIncludeNode* node : nodes)
    if (SamePath(node->path, oldPath)) node->SetPath(newPath);
  if (SamePath(scriptPath_, oldPath)) scriptPath_ = newPath;
}

namespace {
bool WalkChanged(CGenIncludeNode& node) {
  bool ok = false;
  const std::int64_t now = FileTime(node.path, &ok);
  // A file that cannot be examined counts as unchanged and keeps its old time, so its return with
  // another time is noticed.
  if (!ok) return false;
  bool changed = node.modified != 0 && node.modified != now;
  // The new time is stored at once, so each change is reported by one call only.
  node.modified = now;
  // The call stands left of the "||" so that every child is visited and updated even after a
  // change was found.
  for (auto& child : node.children) changed = WalkChanged(*child) || changed;
  return changed;
}
}  // namespace

bool CGenFile::IsChangedOnDisk() { return WalkChanged(*root_); }

std::string CGenFile::CheckReadOnlyFiles(const std::vector<std::string>& edited) const {
  std::vector<std::string> blocked;
  for (const std::string& file : CollectScriptFiles()) {
    bool isEdited = false;
    for (const std::string& e : edited) isEdited = isEdited || SamePath(e, file);
    // A file without any write permission bit is read-only for everybody,
    // the superuser too, whom access() would let write it.
    struct stat st {};
    // A file that does not exist does not block saving. The result is empty when nothing does.
    if (isEdited && ::stat(file.c_str(), &st) == 0 &&
        ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(file.c_str(), W_OK) != 0))
      blocked.push_back(file);
  }
  if (blocked.empty()) return {};
  auto name = [](const std::string& p) { return std::filesystem::path(p).filename().string(); };
  if (blocked.size() == 1) return "Unable to save changes, file " + name(blocked[0]) + " is read-only";
  std::string text = "Unable to save changes, the following files are read-only:";
  for (const std::string& f : blocked) text += "\n    " + name(f);
  return text;
}

// Only plans: no file is touched. The main script is the first entry, and a clash gives an empty
// list with error set.
std::vector<GenFileMove> PlanScriptSaveAs(const CGenFile& document, const std::string& newPath, bool withIncludes,
                                          std::string& error) {
  namespace fs = std::filesystem;
  error.clear();
  const CGenIncludeNode& root = *document.IncludeRoot();
  const fs::path oldFolder = fs::path(root.path).parent_path();
  const fs::path newFolder = fs::path(newPath).parent_path();
  std::vector<GenFileMove> moves{{root.path, fs::path(newPath).lexically_normal().string()}};
  if (withIncludes) {
    std::vector<const CGenIncludeNode*> nodes;
    CollectNodes(root, nodes);
    for (const CGenIncludeNode* node : nodes) {
      if (node == &root) continue;
      bool seen = false;
      // A file included several times gets one entry, decided by its first node.
      for (const GenFileMove& m : moves) seen = seen || SamePath(m.from, node->path);
      if (seen) continue;
      // Only a file that lies under the script's folder moves: a relative
      // path that climbs out of it ("../") would put the copy anywhere
      // above the new folder, so such a file stays where it is.
      const fs::path inside = fs::path(node->path).lexically_normal().lexically_relative(oldFolder.lexically_normal());
      // Saving /s/main.utg as /t/new.utg takes /s/inc/a.utg to /t/inc/a.utg, while /x/b.utg keeps
      // its path.
      const bool movesAlong = node->relative && !inside.empty() && *inside.begin() != "..";
      const std::string to = movesAlong ? (newFolder / inside).lexically_normal().string() : node->path;
      moves.push_back({node->path, to});
    }
  }
  // Two different files on one path would overwrite each other; so would a
  // moved file landing on a file of the script that stays where it is.
  for (std::size_t i = 0; i < moves.size(); ++i) {
    // Both orders of a pair are tried, since the test for landing on a file that stays is not
    // symmetric.
    for (std::size_t j = 0; j < moves.size(); ++j) {
      if (i == j) continue;
      const bool clash = SamePath(moves[i].to, moves[j].to) ||
                         (SamePath(moves[i].to, moves[j].from) && SamePath(moves[j].from, moves[j].to));
      // Only a file that really changes its path can raise the error, so saving in place passes.
      if (clash && !SamePath(moves[i].from, moves[i].to)) {
        error = "Unable to save: " + moves[i].from + " and " + moves[j].from + " would both be saved as " +
                moves[i].to;
        return {};
      }
    }
  }
  return moves;
}

// Leaves this document as the only active one among those given; it becomes active even if the
// list lacks it. The entries must not be null.
void CGenFile::SetActiveGenerator(const std::vector<CGenFile*>& sameTemplate) {
  for (CGenFile* other : sameTemplate)
    if (other != this) other->active_ = false;
  active_ = true;
}

}  // namespace gen
