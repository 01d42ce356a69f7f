// The values of the decoding-script language: NULL, integer, string, list
// and byte array. Lists and byte arrays are shared between copies and
// reference counted; a list is duplicated on the first change made through
// a value that shares it (copy-on-write), except for the cursor and the
// in-place built-ins. Not synchronised: a value is used by one thread at a
// time (scripts run under their interpreter's lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <climits>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace platform {
class Archive;
}

class CPValue;
struct CPSharedList;
struct CPByteArray;

// Operation codes shared by the parse tree and the value operators.
enum CPOpCode : std::int32_t {
  kOpAdd = 100, kOpSub = 101, kOpMul = 102, kOpDiv = 103, kOpMod = 104,
  kOpShl = 200, kOpShr = 201, kOpAnd = 202, kOpOr = 203, kOpXor = 204, kOpNot = 205,
  kOpLogNot = 300, kOpEq = 301, kOpGt = 302, kOpGe = 303, kOpLt = 304, kOpLe = 305,
  kOpNe = 306, kOpLogAnd = 307, kOpLogOr = 308,
  kOpSubscript = 400, kOpHead = 401, kOpTail = 402, kOpReturn = 403, kOpSizeof = 404,
  kOpAssign = 405, kOpPreInc = 406, kOpPreDec = 407, kOpPostInc = 408, kOpPostDec = 409,
  kOpFirst = 410, kOpLast = 411, kOpPrev = 412, kOpNext = 413, kOpMore = 414,
};

// The largest index an indexed store accepts; a string, list or byte array
// never grows beyond kMaxScriptSize elements (bytes for strings).
constexpr std::int32_t kMaxScriptIndex = 16777215;
constexpr std::int32_t kMaxScriptSize = kMaxScriptIndex + 1;
// A list's memory is capped too: its elements (kListElementBytes each, a
// node of the list) and what they hold (their text, and the memory of the
// lists and byte arrays they hold) stay within kMaxListBytes, so that
// doubling a list (or a list of long strings, of lists or of byte arrays)
// ends long before the element limit would.
constexpr std::size_t kListElementBytes = 64;
constexpr std::size_t kMaxListBytes = std::size_t{16} * kMaxScriptSize;

// The process-wide trace sink of diagnostic text. The installed sink
// discards everything; tests and tools may install their own.
using ScriptTraceSink = void (*)(const std::string& text);
void SetScriptTraceSink(ScriptTraceSink sink);  // null: discard
bool IsScriptTraceOn();
void ScriptTrace(const std::string& text);

// Reports a value that would grow past kMaxScriptSize as a run error of the
// interpreter current on this thread (nothing when none is current).
void ReportScriptSizeLimit();

// What the script values of a thread hold is counted as they are made and
// released: the text of every value, the bytes of every byte array and the
// node of every list element. Only the running script work of the thread
// is bounded (ScriptMemoryBudget): what a script holds as a whole, in its
// globals, in every frame of its call stack and in the values that an
// expression holds while it is evaluated, stays within kMaxScriptMemory.
// Past it the work is stopped by ScriptMemoryExceeded, which its caller
// catches as it catches memory that ran out.
constexpr std::size_t kMaxScriptMemory = std::size_t{4} * kMaxListBytes;

struct ScriptMemoryExceeded : std::bad_alloc {
  const char* what() const noexcept override { return "script memory exceeded"; }
};

// The bound of the script work of the calling thread while it lives: the
// work may hold kMaxScriptMemory, of which `held` (what its globals hold
// already) is taken. The count goes from where it stands when the budget
// begins: a value that one thread made and another released moves its
// count between the threads. Nested budgets leave the outer one in force.
class ScriptMemoryBudget {
 public:
  explicit ScriptMemoryBudget(std::size_t held);
  ~ScriptMemoryBudget();
  ScriptMemoryBudget(const ScriptMemoryBudget&) = delete;
  ScriptMemoryBudget& operator=(const ScriptMemoryBudget&) = delete;

 private:
  bool outermost_;
};

// What the script values of this thread hold (below 0 when values made on
// another thread were released here), and the most that the script work
// running on it may hold (none running: no bound).
struct ScriptMemoryCount {
  std::int64_t held = 0;
  std::int64_t limit = INT64_MAX;
  bool budgeted = false;
};
extern thread_local constinit ScriptMemoryCount t_scriptMemory;

[[noreturn]] void ThrowScriptMemoryExceeded();
// Throws ScriptMemoryExceeded when the script work of this thread holds
// more than its budget allows (called before a statement, a loop pass and
// a call), or would with `more` bytes (called before a large value is made).
inline void CheckScriptMemory() {
  if (t_scriptMemory.held > t_scriptMemory.limit) [[unlikely]]
    ThrowScriptMemoryExceeded();
}
void CheckScriptMemory(std::size_t more);
// The counting itself (never throws).
inline void CountScriptMemory(std::size_t bytes) noexcept { t_scriptMemory.held += static_cast<std::int64_t>(bytes); }
inline void UncountScriptMemory(std::size_t bytes) noexcept { t_scriptMemory.held -= static_cast<std::int64_t>(bytes); }

// The allocator of the elements of script lists: it counts their nodes.
template <class T>
struct ScriptAllocator {
  using value_type = T;
  ScriptAllocator() = default;
  template <class U>
  ScriptAllocator(const ScriptAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    T* p = std::allocator<T>().allocate(n);
    CountScriptMemory(n * sizeof(T));
    return p;
  }
  void deallocate(T* p, std::size_t n) noexcept {
    UncountScriptMemory(n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  friend bool operator==(const ScriptAllocator&, const ScriptAllocator&) { return true; }
};

using CPValueList = std::list<CPValue, ScriptAllocator<CPValue>>;

class CPValue {
 public:
  enum Kind : std::int32_t { kNull = 0, kInt = 1, kString = 2, kList = 3, kBytes = 4 };
  using Position = CPValueList::iterator;

  CPValue() = default;
  explicit CPValue(std::int32_t value) : kind_(kInt), int_(value) {}
  explicit CPValue(const std::string& text) : kind_(kString), text_(text) {
    if (!text_.empty()) SyncText();
  }
  explicit CPValue(const char* text) : kind_(kString), text_(text) {
    if (!text_.empty()) SyncText();
  }
  CPValue(const std::uint8_t* bytes, std::size_t length);
  CPValue(const std::uint32_t* words, std::size_t count);
  CPValue(const CPValue& other);
  CPValue(CPValue&& other) noexcept;
  CPValue& operator=(const CPValue& other);
  CPValue& operator=(CPValue&& other) noexcept;
  // A NULL or an integer without text has nothing to give back.
  ~CPValue() {
    if (kind_ >= kList || counted_ != 0) Destroy();
  }

  static CPValue Bytes(std::vector<std::uint8_t> bytes);
  static CPValue NewList();

  Kind GetKind() const { return kind_; }
  bool IsNull() const { return kind_ == kNull; }
  bool IsInt() const { return kind_ == kInt; }
  bool IsString() const { return kind_ == kString; }
  bool IsList() const { return kind_ == kList; }
  bool IsBytes() const { return kind_ == kBytes; }

  // Drops the payload reference; the value becomes NULL (the text is left).
  void Release();

  std::int32_t AsInt() const;
  std::string AsString() const;
  CPValue AsBytes() const;
  bool IsTrue() const;
  std::int32_t GetCount() const;
  // The memory the value holds: its text and its list (as last counted)
  // or byte array.
  std::size_t CountedMemory() const;
  const std::string& Text() const { return text_; }
  std::int32_t Int() const { return int_; }
  void SetInt(std::int32_t v) { SetKind(kInt); int_ = v; }

  // List and byte-array access. A position is a list iterator or a byte
  // index, kept in the caller's walk state.
  struct Walk {
    Position pos;
    std::size_t byteIndex = 0;
    bool valid = false;
  };
  Walk GetHeadPosition() const;
  CPValue GetNext(Walk& walk) const;
  CPValue GetAt(std::int32_t index) const;
  const std::uint8_t* GetData() const;
  const std::vector<std::uint8_t>* GetBytes() const;
  CPSharedList* GetList() const { return kind_ == kList ? list_ : nullptr; }

  void MakeList();
  void AddHead(const CPValue& v);
  void AddTail(const CPValue& v);
  // x[i] = v with copy-on-write.
  void SetAtGrow(std::int32_t index, const CPValue& v);
  // The element i of the (private) list for in-place change; null for a
  // byte array or an index beyond the limit.
  CPValue* GetElementRef(std::int32_t index);
  // In-place store of the built-in SetAt (no copy-on-write).
  void SetAtFill(std::int32_t index, const CPValue& v, const CPValue& fill);
  CPValue RemoveAt(std::int32_t index);

  void Serialize(platform::Archive& ar);
  // The trace text; DumpText stops after about maxLength bytes ("..."),
  // Dump writes it to the trace sink.
  std::string DumpText(std::size_t maxLength = 1u << 20) const;
  void Dump() const;

  // Operators (codes above); results are new values.
  static CPValue Binary(std::int32_t code, const CPValue& left, const CPValue& right);
  static CPValue Unary(std::int32_t code, const CPValue& operand);
  // Compound assignment of code (100-104, 200-204) into this value.
  void CompoundAssign(std::int32_t code, const CPValue& v);
  static bool Equal(const CPValue& a, const CPValue& b);

  // Makes a list payload private (copy-on-write); true when it is a list.
  bool MakeListPrivate();
  // A copy of v that reaches none of the lists in avoid (lists on the way
  // to them are copied, the others shared); v itself when it reaches none.
  static CPValue DetachFrom(const CPValue& v, const std::vector<const CPSharedList*>& avoid);

 private:
  static void FreeList(CPSharedList* list);
  static CPValue FromList(CPSharedList* list);  // adds a reference
  void SetKind(Kind k) {
    if (kind_ >= kList) Release();
    kind_ = k;
  }
  // Brings the count of the text to its size (after every change of it).
  void SyncText() noexcept;
  void UncountText() noexcept;
  void Destroy() noexcept;
  Kind kind_ = kNull;
  // The size of the text as counted (the text is never near 4 GB: it
  // stays within kMaxScriptSize).
  std::uint32_t counted_ = 0;
  std::string text_;
  union {
    std::int32_t int_ = 0;
    CPSharedList* list_;
    CPByteArray* bytes_;
  };
};

// The shared list payload: elements, the GetAt cache and the cursor.
struct CPSharedList {
  CPSharedList();

  CPValueList items;
  std::int32_t cacheIndex = -1;
  CPValue::Position cachePos;
  bool hasNext = false, hasCurrent = false;
  CPValue::Position nextPos, currentPos;
  std::int32_t refs = 1;

  void ClearCache() { cacheIndex = -1; }
  // Element index through the GetAt cache; items.end() when out of range.
  CPValue::Position Find(std::int32_t index);

  // What the elements hold beyond their nodes: their text (each element
  // its own copy) and the memory of the lists and byte arrays they hold (a
  // list or byte array held in several places counts in each, so the count
  // bounds the memory from above). Kept as the list changes so that the
  // memory cap costs nothing per store. An element handed out for a change
  // in place is counted again on the list's next use: the cap may be passed
  // by that one element, never by more. A held list changed in place
  // through another value (the built-ins SetAt and RemoveAt) has the lists
  // that hold lists count again on their next use.
  std::size_t HeldBytes();
  // The memory of the list: a node per element and what the elements hold.
  std::size_t Memory() { return items.size() * kListElementBytes + HeldBytes(); }
  // The same as last counted, without bringing the count up to date.
  std::size_t CountedMemory() const { return items.size() * kListElementBytes + heldBytes; }
  void HandOut(CPValue::Position pos);
  // Removes an element (and what it holds from the count); returns it.
  CPValue Erase(CPValue::Position pos);
  // Replaces the element at pos with v, once heldBytes counts v in place
  // of the element.
  void Store(CPValue::Position pos, CPValue v);
  // Notes an element added to the count that may hold a list.
  void NoteHeld(const CPValue& v) { holdsLists_ = holdsLists_ || v.IsList(); }
  void NoteHeldLists(const CPSharedList& other) { holdsLists_ = holdsLists_ || other.holdsLists_; }
  // A list that others may hold changed its memory in place: every list
  // that holds lists counts again on its next use.
  static void NoteChangedInPlace();
  std::size_t heldBytes = 0;

 private:
  bool NeedsCount() const;
  void CountAgain();
  void Recount(bool whole, std::uint64_t changes);

  bool handedOut_ = false;
  CPValue::Position handedPos_;
  std::size_t handedSize_ = 0;
  // Whether an element may hold a list, and the number of changes in place
  // that the count has seen.
  bool holdsLists_ = false;
  std::uint64_t seenChanges_ = 0;
  // The count that last visited the list (see CountAgain).
  std::uint64_t visit_ = 0;
};

// A byte array keeps its size from its construction on: what it holds is
// counted then and uncounted when it goes.
struct CPByteArray {
  explicit CPByteArray(std::vector<std::uint8_t> content);
  ~CPByteArray();
  CPByteArray(const CPByteArray&) = delete;
  CPByteArray& operator=(const CPByteArray&) = delete;

  std::int32_t refs = 1;
  std::vector<std::uint8_t> bytes;

 private:
  std::size_t counted_;
};
