/*
 * Implements the value that scripts compute with: null, integer, string, list or byte array.
 * Copies share list and byte array payloads through reference counts, and a store normally makes
 * the payload private first; SetAtFill, RemoveAt and the cursor operators act on the shared list
 * itself, so its other holders see the change. Paths that grow a list bring its held bytes up to
 * date, test the limits, and then change elements and count together. Texts and byte arrays are
 * also charged to a per-thread count that a budget can bound. Nested lists are walked with
 * explicit stacks, which relies on no list ever containing itself.
 */
#include "decoding/CPValue.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/Archive.h"
#include "platform/core/Text.h"

namespace {

// Null means that tracing is off. The pointer is atomic so that one thread can change the sink
// while another traces.
std::atomic<ScriptTraceSink> g_traceSink{nullptr};

using ConstPos = CPValueList::const_iterator;

// Shifts the unsigned image of the number, so a negative one gives its two's complement bytes,
// highest first: -2 appends FF FF FF FE.
void AppendBigEndian(std::vector<std::uint8_t>& out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  out.push_back(static_cast<std::uint8_t>(u >> 24));
  out.push_back(static_cast<std::uint8_t>(u >> 16));
  out.push_back(static_cast<std::uint8_t>(u >> 8));
  out.push_back(static_cast<std::uint8_t>(u));
}

// A true result has already been reported, so the caller only has to back out. A size equal to
// kMaxScriptSize still passes.
bool TooBig(std::size_t size) {
  if (size <= static_cast<std::size_t>(kMaxScriptSize)) return false;
  ReportScriptSizeLimit();
  return true;
}

// The memory of a list is a node per element and what its elements hold
// (CPSharedList::HeldBytes). A list of count elements that hold held bytes
// is too big past the element limit or past the memory limit.
bool ListOverLimit(std::size_t count, std::size_t held) {
  // The element test comes first, so the product is formed only for a count within kMaxScriptSize.
  // Both limits are inclusive.
  return count > static_cast<std::size_t>(kMaxScriptSize) || count * kListElementBytes + held > kMaxListBytes;
}
// The same, reported.
bool ListTooBig(std::size_t count, std::size_t held) {
  if (!ListOverLimit(count, held)) return false;
  ReportScriptSizeLimit();
  return true;
}

// What a value holds as an element of a list: its text and the memory of
// its list (as last counted) or byte array.
std::size_t CountedBytes(const CPValue& v) {
  // The text counts whatever the kind is, because Release changes the kind and leaves text_ as it
  // was. An integer without text counts 0: its node is charged through kListElementBytes by the
  // list that holds it.
  std::size_t n = v.Text().size();
  if (const CPSharedList* list = v.GetList()) n += list->CountedMemory();
  else if (const std::vector<std::uint8_t>* bytes = v.GetBytes()) n += bytes->size();
  return n;
}
// The same, with the count of its list brought up to date.
std::size_t HeldBytesOf(const CPValue& v) {
  // Called for its effect on the count; the figure itself is then read by CountedBytes, which does
  // not recount.
  if (CPSharedList* list = v.GetList()) list->HeldBytes();
  return CountedBytes(v);
}

// Sizes are unsigned, so a plain subtraction that went below zero would wrap to a huge number and
// trip the limits. 5 less 8 gives 0 here.
std::size_t LessOrZero(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

// Changes in place of lists that others may hold, and the counts of
// nested lists made so far (each marks the lists it visits).
std::atomic<std::uint64_t> g_changesInPlace{0};
std::atomic<std::uint64_t> g_counts{0};

}  // namespace

// Each thread has its own count, limit and budgeted flag. A charge or its removal applies to the
// thread that runs the code, so no locking is needed here.
thread_local constinit ScriptMemoryCount t_scriptMemory;

void ThrowScriptMemoryExceeded() { throw ScriptMemoryExceeded(); }

// Tests only and charges nothing; the charge follows when a text or payload is built. Callers use
// it before they change anything, so that a throw leaves the value as it was.
void CheckScriptMemory(std::size_t more) {
  const ScriptMemoryCount& m = t_scriptMemory;
  // Written as a subtraction from the limit because held plus more could overflow. With held 900
  // and limit 1000, 100 more passes (900 > 900 is false) and 101 more throws (900 > 899). Clamping
  // more keeps the cast from turning a huge request negative.
  if (m.held > m.limit - static_cast<std::int64_t>(std::min<std::size_t>(more, kMaxScriptMemory + 1)))
    ThrowScriptMemoryExceeded();
}

// Only the outermost budget on a thread sets the limit; one created inside it changes nothing, so
// nested runs share one allowance. The argument held uses up part of that allowance: with 500
// counted on the thread and held 200, the limit becomes kMaxScriptMemory + 300.
ScriptMemoryBudget::ScriptMemoryBudget(std::size_t held) : outermost_(!t_scriptMemory.budgeted) {
  if (!outermost_) return;
  t_scriptMemory.budgeted = true;
  // Because of the clamp, a held above kMaxScriptMemory puts the limit one below the present
  // count, so the next check throws even for 0 more bytes.
  t_scriptMemory.limit = t_scriptMemory.held + static_cast<std::int64_t>(kMaxScriptMemory) -
                   static_cast<std::int64_t>(std::min(held, kMaxScriptMemory + 1));
}

ScriptMemoryBudget::~ScriptMemoryBudget() {
  if (!outermost_) return;
  t_scriptMemory.budgeted = false;
  t_scriptMemory.limit = INT64_MAX;
}

// Charges the capacity, not the size, and keeps the figure in counted_, so the destructor takes
// off what was added even if bytes has changed since. counted_ is computed from bytes, so bytes
// must be initialised before it.
CPByteArray::CPByteArray(std::vector<std::uint8_t> content) : bytes(std::move(content)), counted_(bytes.capacity()) {
  CountScriptMemory(counted_);
}

CPByteArray::~CPByteArray() { UncountScriptMemory(counted_); }

// Adds the difference between the present text size and what this value last charged, so it has to
// follow a change to text_. Going from 10 to 25 bytes adds 15, going from 10 to 4 takes off 6.
// Sizes beyond UINT32_MAX are charged as UINT32_MAX.
void CPValue::SyncText() noexcept {
  const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(text_.size(), UINT32_MAX));
  t_scriptMemory.held += static_cast<std::int64_t>(size) - static_cast<std::int64_t>(counted_);
  counted_ = size;
}

// Release does not touch the text or its charge, so the charge is taken off separately.
void CPValue::Destroy() noexcept {
  Release();
  if (counted_ != 0) UncountText();
}

void CPValue::UncountText() noexcept {
  t_scriptMemory.held -= counted_;
  counted_ = 0;
}

void SetScriptTraceSink(ScriptTraceSink sink) { g_traceSink.store(sink); }
bool IsScriptTraceOn() { return g_traceSink.load() != nullptr; }
void ScriptTrace(const std::string& text) {
  // Loaded once into a local: a second load after the test could return null if the sink were
  // cleared in between.
  if (auto sink = g_traceSink.load()) sink(text);
}

// ---------------------------------------------------------------------------
// Construction, copying and release

CPValue::CPValue(const std::uint8_t* bytes, std::size_t length) : kind_(kBytes) {
  // A length of 0 gives an empty byte array, not null, and the pointer is then not read.
  bytes_ = new CPByteArray(length ? std::vector<std::uint8_t>(bytes, bytes + length) : std::vector<std::uint8_t>());
}

// Each word becomes four bytes, highest first, whatever the byte order of the machine: the word
// 0x01020304 gives 01 02 03 04.
CPValue::CPValue(const std::uint32_t* words, std::size_t count) : kind_(kBytes) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(count * 4);
  for (std::size_t i = 0; i < count; ++i) AppendBigEndian(bytes, static_cast<std::int32_t>(words[i]));
  bytes_ = new CPByteArray(std::move(bytes));
}

// Shares the payload by raising its reference count, so the cost does not depend on the size of
// the list or byte array. The text is a real copy and is charged again for this value.
CPValue::CPValue(const CPValue& other) : kind_(other.kind_), text_(other.text_) {
  if (!text_.empty()) SyncText();
  int_ = other.int_;
  if (kind_ == kList) list_ = other.list_, ++list_->refs;
  else if (kind_ == kBytes) bytes_ = other.bytes_, ++bytes_->refs;
}

// Takes over the payload, the text and the text's charge without touching a reference count. The
// source has to become null, or its release would drop the reference that now belongs to this
// value.
CPValue::CPValue(CPValue&& other) noexcept
    : kind_(other.kind_), counted_(other.counted_), text_(std::move(other.text_)) {
  other.counted_ = 0;
  // A moved-from string has unspecified contents, so whatever is left in the source is charged to
  // it again.
  if (!other.text_.empty()) other.SyncText();
  if (kind_ == kList) list_ = other.list_;
  else if (kind_ == kBytes) bytes_ = other.bytes_;
  else int_ = other.int_;
  other.kind_ = kNull;
}

CPValue& CPValue::operator=(const CPValue& other) {
  if (this == &other) return *this;
  // other may live inside this value's list: take its payload and text
  // before the old payload is released.
  if (other.kind_ == kList) ++other.list_->refs;
  else if (other.kind_ == kBytes) ++other.bytes_->refs;
  text_ = other.text_;
  // An empty new text must be synced too if the old one was charged, or the old charge would stay.
  if (counted_ != 0 || !text_.empty()) SyncText();
  const Kind kind = other.kind_;
  void* payload = kind == kList ? static_cast<void*>(other.list_) : kind == kBytes ? static_cast<void*>(other.bytes_) : nullptr;
  const std::int32_t value = other.int_;
  // This may free the list that other lives in, as when a value is assigned its own element. From
  // here on only the locals are read, not other.
  Release();
  kind_ = kind;
  if (kind == kList) list_ = static_cast<CPSharedList*>(payload);
  else if (kind == kBytes) bytes_ = static_cast<CPByteArray*>(payload);
  else int_ = value;
  return *this;
}

CPValue& CPValue::operator=(CPValue&& other) noexcept {
  if (this == &other) return *this;
  // Keep the old payload until the new one is in place: other may live
  // inside it.
  CPValue old;
  // old takes over the reference by plain copying of kind and pointer, so the count stays the same
  // and is dropped when old goes out of scope at the end.
  old.kind_ = kind_;
  if (kind_ == kList) old.list_ = list_;
  else if (kind_ == kBytes) old.bytes_ = bytes_;
  kind_ = other.kind_;
  text_ = std::move(other.text_);
  // The text came with its count; what other has left is counted afresh.
  if (counted_ != 0) UncountText();
  counted_ = other.counted_;
  other.counted_ = 0;
  if (!other.text_.empty()) other.SyncText();
  if (kind_ == kList) list_ = other.list_;
  else if (kind_ == kBytes) bytes_ = other.bytes_;
  else int_ = other.int_;
  other.kind_ = kNull;
  return *this;
}

CPValue CPValue::Bytes(std::vector<std::uint8_t> bytes) {
  CPValue v;
  v.kind_ = kBytes;
  v.bytes_ = new CPByteArray(std::move(bytes));
  return v;
}

CPValue CPValue::NewList() {
  CPValue v;
  v.MakeList();
  return v;
}

// Adds a reference instead of taking one over. A list created with a count of 0, as in DetachFrom,
// therefore ends up owned by the result alone.
CPValue CPValue::FromList(CPSharedList* list) {
  CPValue v;
  v.kind_ = kList;
  v.list_ = list;
  ++list->refs;
  return v;
}

// Drops this value's reference and leaves it null. text_ and its charge stay, so code that wants
// the text gone as well clears it and calls SyncText, as CompoundAssign does.
void CPValue::Release() {
  if (kind_ == kList) {
    if (--list_->refs == 0) FreeList(list_);
  } else if (kind_ == kBytes) {
    if (--bytes_->refs == 0) delete bytes_;
  }
  kind_ = kNull;
  int_ = 0;
}

// Frees a list and every list that only it kept alive, without recursion,
// so that lists nested to any depth are released in bounded stack.
void CPValue::FreeList(CPSharedList* root) {
  std::vector<CPSharedList*> work{root};
  while (!work.empty()) {
    CPSharedList* list = work.back();
    work.pop_back();
    for (CPValue& e : list->items) {
      if (e.kind_ == kList) {
        CPSharedList* child = e.list_;
        // The reference is dropped by hand on the next line, so the element is made null first;
        // otherwise deleting the list would drop it a second time, and recursively.
        e.kind_ = kNull;
        // A child with other holders is left alone. If the list holds the same child twice and
        // nothing else does, the first element takes its count from 2 to 1 and the second pushes
        // it, once.
        if (--child->refs == 0) work.push_back(child);
      }
    }
    delete list;
  }
}

// Copy on write: afterwards this value is the sole holder of list_, so a change stays unseen by
// former sharers. The copy is shallow, and nested lists remain shared. The cursor and the Find
// cache are not carried over, since their iterators belong to the old list. Returns false when the
// value is not a list.
bool CPValue::MakeListPrivate() {
  if (kind_ != kList) return false;
  if (list_->refs > 1) {
    CheckScriptMemory(list_->CountedMemory());
    auto* copy = new CPSharedList;
    copy->items = list_->items;
    copy->heldBytes = list_->HeldBytes();
    copy->NoteHeldLists(*list_);
    // refs was above 1, so the old list keeps a holder and needs no freeing.
    --list_->refs;
    list_ = copy;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Conversions

std::int32_t CPValue::AsInt() const {
  // A string is read as leading white space, one optional sign and then digits up to the first
  // other character: " -12ab" gives -12 and "ab" gives 0. Null, lists and byte arrays give 0.
  if (kind_ == kInt) return int_;
  if (kind_ != kString) return 0;
  std::size_t i = 0;
  while (i < text_.size() && std::isspace(static_cast<unsigned char>(text_[i]))) ++i;
  bool negative = false;
  if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) negative = text_[i++] == '-';
  std::uint32_t n = 0;  // wraps modulo 2^32 for numbers beyond 32 bits
  // Unsigned arithmetic makes the wrap well defined: "4294967297" is 2^32 + 1 and gives 1.
  for (; i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; ++i) n = n * 10u + static_cast<std::uint32_t>(text_[i] - '0');
  // Negating before the cast lets "-2147483648" reach the smallest integer without signed
  // overflow.
  if (negative) n = 0u - n;
  return static_cast<std::int32_t>(n);
}

// Integers come out in decimal, unlike in DumpText, which writes hex. Null, lists and byte arrays
// give an empty string.
std::string CPValue::AsString() const {
  if (kind_ == kInt) return std::to_string(int_);
  if (kind_ == kString) return text_;
  return {};
}

// An integer takes four bytes but a list element contributes one: the integer 1 gives 00 00 00 01,
// the list [1] gives 01.
CPValue CPValue::AsBytes() const {
  switch (kind_) {
    case kInt: {
      std::vector<std::uint8_t> b;
      AppendBigEndian(b, int_);
      return Bytes(std::move(b));
    }
    case kString: return CPValue(reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size());
    case kList: {
      // An empty list gives null, whereas an empty string gives an empty byte array.
      if (list_->items.empty()) return {};
      std::vector<std::uint8_t> b;
      b.reserve(list_->items.size());
      // Keeps the low 8 bits of each element's integer value: 258 gives 02, the string "7" gives
      // 07 and a nested list gives 00.
      for (const CPValue& e : list_->items) b.push_back(static_cast<std::uint8_t>(e.AsInt()));
      return Bytes(std::move(b));
    }
    case kBytes: return *this;
    default: return {};
  }
}

// A string is judged by its length and not by the number in it, so "0" is true.
bool CPValue::IsTrue() const {
  switch (kind_) {
    case kInt: return int_ != 0;
    case kString: return !text_.empty();
    case kList: return !list_->items.empty();
    case kBytes: return !bytes_->bytes.empty();
    default: return false;
  }
}

std::size_t CPValue::CountedMemory() const { return CountedBytes(*this); }

// Strings give 0 here; their length is available through kOpSizeof in Unary.
std::int32_t CPValue::GetCount() const {
  if (kind_ == kList) return static_cast<std::int32_t>(list_->items.size());
  if (kind_ == kBytes) return static_cast<std::int32_t>(bytes_->bytes.size());
  return 0;
}

// ---------------------------------------------------------------------------
// Element access

CPValue::Position CPSharedList::Find(std::int32_t index) {
  // Starts from the head or from the element found last, whichever is nearer, so that access in
  // index order costs one step at a time instead of a walk from the head.
  const auto count = static_cast<std::int32_t>(items.size());
  if (index < 0 || index >= count) return items.end();
  CPValue::Position pos;
  const std::int64_t distance = static_cast<std::int64_t>(index) - cacheIndex;
  // With cacheIndex 90, index 95 is 5 steps from the cache and uses it; index 10 is 80 steps away,
  // which is not less than 10, so it starts at the head.
  if (cacheIndex < 0 || (distance < 0 ? -distance : distance) >= index) {
    pos = items.begin();
    std::advance(pos, index);
  } else {
    pos = cachePos;
    std::advance(pos, distance);
  }
  // The pair holds until elements are inserted or removed. Those paths call ClearCache, because
  // the index may then name another element or the iterator may be gone.
  cacheIndex = index;
  cachePos = pos;
  return pos;
}

// Starting at the present change number keeps changes made before this list existed from forcing a
// recount.
CPSharedList::CPSharedList() : seenChanges_(g_changesInPlace.load(std::memory_order_relaxed)) {}

// A list does not know its holders, so one shared number is raised instead. The price is that
// lists known to hold lists count again at their next use, even if the changed list is not among
// theirs.
void CPSharedList::NoteChangedInPlace() { g_changesInPlace.fetch_add(1, std::memory_order_relaxed); }

// Two things make a count stale: an element was handed out by reference and may have been written,
// or a list changed in place somewhere while this one holds lists. A list without nested lists
// ignores the second.
bool CPSharedList::NeedsCount() const {
  return handedOut_ || (holdsLists_ && seenChanges_ != g_changesInPlace.load(std::memory_order_relaxed));
}

std::size_t CPSharedList::HeldBytes() {
  if (NeedsCount()) CountAgain();
  return heldBytes;
}

// Brings the count up to date: the element handed out, or every element
// when a held list changed in place since the last count. What such an
// element holds may be a list whose own count is out of date, and so on to
// any depth: the lists are counted from the deepest up, with an explicit
// stack, each once.
void CPSharedList::CountAgain() {
  // Read once for the whole walk. A change made later leaves seenChanges_ behind the shared
  // number, so it leads to another count.
  const std::uint64_t changes = g_changesInPlace.load(std::memory_order_relaxed);
  const bool whole = holdsLists_ && seenChanges_ != changes;
  if (!whole) {
    // Not being whole means that handedOut_ is why a count is due, so handedPos_ is set. If the
    // element holds no stale list, it can be recounted without a stack.
    CPSharedList* inner = handedPos_->GetList();
    if (inner == nullptr || !inner->NeedsCount()) {
      Recount(false, changes);
      return;
    }
  }
  // The number is new for this count, so marks left in visit_ by earlier counts do not match and
  // need no clearing.
  const std::uint64_t visit = g_counts.fetch_add(1, std::memory_order_relaxed) + 1;
  // One list whose elements are being brought up to date. With whole set, next runs over all of
  // them; otherwise just the element handed out is looked at, and handedSeen tells that this is
  // done.
  struct Frame {
    CPSharedList* list;
    bool whole;
    CPValueList::const_iterator next;
    bool handedSeen;
  };
  std::vector<Frame> stack;
  auto push = [&](CPSharedList* list) {
    list->visit_ = visit;
    const bool all = list->holdsLists_ && list->seenChanges_ != changes;
    stack.push_back({list, all, list->items.cbegin(), all || !list->handedOut_});
  };
  // Gives the list to descend into, or null if there is none, it was visited in this count or its
  // count is current. A list reached by two paths is therefore counted once.
  auto due = [&](const CPValue& v) {
    CPSharedList* list = v.GetList();
    return list != nullptr && list->visit_ != visit && list->NeedsCount() ? list : nullptr;
  };
  push(this);
  while (!stack.empty()) {
    Frame& top = stack.back();
    CPSharedList* inner = nullptr;
    if (top.whole) {
      while (inner == nullptr && top.next != top.list->items.cend()) inner = due(*top.next++);
    } else if (!top.handedSeen) {
      top.handedSeen = true;
      inner = due(*top.list->handedPos_);
    }
    if (inner != nullptr) {
      // Pushing may move the frames, so top must not be used after this; the loop takes it again.
      push(inner);
      continue;
    }
    // The stale lists below have been finished by now, so adding up their stored counts is enough.
    top.list->Recount(top.whole, changes);
    stack.pop_back();
  }
}

// Counts the elements again (whole) or the one handed out, with the
// counts of the lists they hold as they stand. The change through an
// element handed out is made before the list is used again (the parse tree
// takes the element again after it evaluates anything), so one count
// takes it in.
void CPSharedList::Recount(bool whole, std::uint64_t changes) {
  if (whole) {
    std::size_t held = 0;
    bool lists = false;
    for (const CPValue& e : items) {
      held += CountedBytes(e);
      lists = lists || e.IsList();
    }
    heldBytes = held;
    // Set from what was just seen, so a list whose nested lists are gone stops reacting to changes
    // in place elsewhere.
    holdsLists_ = lists;
    seenChanges_ = changes;
  } else if (handedOut_) {
    // Replaces the element's size at the time it was handed out by its size now: 100 held, with
    // the element at 20 then and 35 now, gives 115.
    heldBytes = LessOrZero(heldBytes, handedSize_) + CountedBytes(*handedPos_);
    // The only list among the elements, if any, is the one just counted.
    if (!holdsLists_ && handedPos_->IsList()) {
      holdsLists_ = true;
      seenChanges_ = changes;
    }
  }
  handedOut_ = false;
}

// HeldBytes must come first: it takes in an element handed out earlier, whose position and size
// are about to be overwritten. From here until the next count heldBytes may be out of date.
void CPSharedList::HandOut(CPValue::Position pos) {
  HeldBytes();
  handedOut_ = true;
  handedPos_ = pos;
  handedSize_ = CountedBytes(*pos);
}

// The size is taken off while the element still has its contents, as the move empties it.
// HeldBytes also settles an element handed out, so handedPos_ is not read after its node is gone.
CPValue CPSharedList::Erase(CPValue::Position pos) {
  heldBytes = LessOrZero(HeldBytes(), CountedBytes(*pos));
  CPValue removed = std::move(*pos);
  items.erase(pos);
  return removed;
}

// Leaves heldBytes alone; the callers set the new total before they store.
void CPSharedList::Store(CPValue::Position pos, CPValue v) {
  *pos = std::move(v);
  NoteHeld(*pos);
}

// Only a non-empty list or byte array gives a valid walk. It holds a plain iterator or a byte
// index according to the kind, so it belongs to this value and does not survive removal of the
// element it stands on.
CPValue::Walk CPValue::GetHeadPosition() const {
  Walk w;
  if (kind_ == kList && !list_->items.empty()) {
    w.pos = list_->items.begin();
    w.valid = true;
  } else if (kind_ == kBytes && !bytes_->bytes.empty()) {
    w.byteIndex = 0;
    w.valid = true;
  }
  return w;
}

// valid turns false together with the return of the last element. A caller should loop on valid
// and not on the result, since null can be a genuine element.
CPValue CPValue::GetNext(Walk& w) const {
  if (!w.valid) return {};
  if (kind_ == kList) {
    CPValue v = *w.pos;
    if (++w.pos == list_->items.end()) w.valid = false;
    return v;
  }
  if (kind_ == kBytes && w.byteIndex < bytes_->bytes.size()) {
    CPValue v(static_cast<std::int32_t>(bytes_->bytes[w.byteIndex]));
    if (++w.byteIndex >= bytes_->bytes.size()) w.valid = false;
    return v;
  }
  w.valid = false;
  return {};
}

// A bad index, or a value that is neither list nor byte array, gives null without a report. A byte
// comes back as an integer from 0 to 255. Though const, this moves the Find cache of the shared
// list.
CPValue CPValue::GetAt(std::int32_t index) const {
  if (kind_ == kList) {
    auto pos = list_->Find(index);
    return pos == list_->items.end() ? CPValue() : *pos;
  }
  if (kind_ == kBytes && index >= 0 && static_cast<std::size_t>(index) < bytes_->bytes.size())
    return CPValue(static_cast<std::int32_t>(bytes_->bytes[static_cast<std::size_t>(index)]));
  return {};
}

const std::uint8_t* CPValue::GetData() const {
  return kind_ == kBytes ? bytes_->bytes.data() : nullptr;
}

const std::vector<std::uint8_t>* CPValue::GetBytes() const {
  return kind_ == kBytes ? &bytes_->bytes : nullptr;
}

// Whatever payload the value had is lost: adding 7 to the integer 5 gives [7].
void CPValue::MakeList() {
  Release();
  kind_ = kList;
  list_ = new CPSharedList;
}

void CPValue::AddHead(const CPValue& v) {
  CPValue keep(v);  // v may live inside this list
  if (kind_ != kList) MakeList();
  else MakeListPrivate();
  const std::size_t held = HeldBytesOf(keep);
  // A refused element leaves the list unchanged, but a value that was no list has already become
  // an empty one.
  if (ListTooBig(list_->items.size() + 1, list_->HeldBytes() + held)) return;
  // A list that contained itself would never reach a count of 0, and walks such as Serialize and
  // DumpText would not end.
  if (keep.kind_ == kList && keep.list_ == list_) keep = DetachFrom(keep, {list_});
  list_->heldBytes += held;
  // Has to look at keep before the move on the next line empties it.
  list_->NoteHeld(keep);
  list_->items.push_front(std::move(keep));
  list_->ClearCache();
}

void CPValue::AddTail(const CPValue& v) {
  // keep counts as a holder, so when v is this very value MakeListPrivate makes a copy and the
  // former list becomes the element: [1] added to itself gives [1, [1]].
  CPValue keep(v);
  if (kind_ != kList) MakeList();
  else MakeListPrivate();
  const std::size_t held = HeldBytesOf(keep);
  if (ListTooBig(list_->items.size() + 1, list_->HeldBytes() + held)) return;
  if (keep.kind_ == kList && keep.list_ == list_) keep = DetachFrom(keep, {list_});
  list_->heldBytes += held;
  list_->NoteHeld(keep);
  list_->items.push_back(std::move(keep));
  list_->ClearCache();
}

// Stores into a private list or byte array and fills a gap before index: storing 9 at 3 in [1]
// gives [1, NULL, NULL, 9]. A negative index is ignored silently, one above kMaxScriptIndex is
// reported.
void CPValue::SetAtGrow(std::int32_t index, const CPValue& v) {
  if (index < 0) return;
  if (index > kMaxScriptIndex) {
    ReportScriptSizeLimit();
    return;
  }
  CPValue keep(v);
  const auto i = static_cast<std::size_t>(index);
  if (kind_ == kBytes) {
    // A byte array remains one only while bytes are stored into it. Any other value turns it into
    // a list of integers first: 01 02 with 300 stored at 0 becomes [300, 2].
    if (keep.kind_ == kInt && keep.int_ >= 0 && keep.int_ <= 255) {
      if (i < bytes_->bytes.size()) {
        if (bytes_->refs > 1) {
          CheckScriptMemory(bytes_->bytes.size());
          auto* copy = new CPByteArray(bytes_->bytes);
          --bytes_->refs;
          bytes_ = copy;
        }
        bytes_->bytes[i] = static_cast<std::uint8_t>(keep.int_);
      } else {
        CheckScriptMemory(i + 1);
        // Growing builds a new array with zeros in the gap, so other holders keep the old one: 01
        // with 7 stored at 3 becomes 01 00 00 07.
        std::vector<std::uint8_t> grown(i + 1, 0);
        std::copy(bytes_->bytes.begin(), bytes_->bytes.end(), grown.begin());
        grown[i] = static_cast<std::uint8_t>(keep.int_);
        *this = Bytes(std::move(grown));
      }
      return;
    }
    CPValue asList = NewList();
    // These integers hold nothing beyond their nodes, so heldBytes needs no change.
    for (std::uint8_t b : bytes_->bytes) asList.list_->items.emplace_back(static_cast<std::int32_t>(b));
    *this = std::move(asList);
  }
  if (kind_ != kList) MakeList();
  else MakeListPrivate();
  // A store that grows the list past a limit is refused; one that leaves
  // it as large or smaller is not (the list may be over the memory limit
  // by an element changed in place).
  const std::size_t size = list_->items.size();
  const std::size_t count = std::max(size, i + 1);
  const std::size_t held = list_->HeldBytes();
  const std::size_t old = i < size ? CountedBytes(*list_->Find(index)) : 0;
  const std::size_t added = HeldBytesOf(keep);
  // The new element replaces the old one in the count: 100 held, 30 for the old and 12 for the new
  // gives 82. Nulls that fill a gap hold nothing and appear only in count.
  const std::size_t total = LessOrZero(held, old) + added;
  if ((count > size || added > old) && ListTooBig(count, total)) return;
  if (keep.kind_ == kList && keep.list_ == list_) keep = DetachFrom(keep, {list_});
  if (size <= i) list_->ClearCache();
  while (list_->items.size() <= i) list_->items.emplace_back();
  list_->heldBytes = total;
  list_->Store(list_->Find(index), std::move(keep));
}

// Gives direct access to an element and creates the list and null elements up to index as needed.
// A byte array gives null because it has no CPValue per element to point to. The caller must
// finish its write before the list is used again, as one count takes the change in.
CPValue* CPValue::GetElementRef(std::int32_t index) {
  // Beyond the limit nothing changes; the store that follows reports it.
  if (kind_ == kBytes || index < 0 || index > kMaxScriptIndex) return nullptr;
  if (kind_ != kList) MakeList();
  else MakeListPrivate();
  // Nor on a list at its limit: the store that follows decides.
  const std::size_t count = std::max(list_->items.size(), static_cast<std::size_t>(index) + 1);
  if (ListOverLimit(count, list_->HeldBytes())) return nullptr;
  if (list_->items.size() <= static_cast<std::size_t>(index)) list_->ClearCache();
  while (list_->items.size() <= static_cast<std::size_t>(index)) list_->items.emplace_back();
  const Position pos = list_->Find(index);
  // Marks the count as stale before the caller can write through the pointer.
  list_->HandOut(pos);
  return &*pos;
}

// Unlike SetAtGrow, this changes the shared list itself, so each value that holds it sees the
// store. A value that is not a list is left alone.
void CPValue::SetAtFill(std::int32_t index, const CPValue& v, const CPValue& fill) {
  if (kind_ != kList || index < 0) return;
  if (index > kMaxScriptIndex) {
    ReportScriptSizeLimit();
    return;
  }
  // In place: a list never comes to contain itself, so what is stored is
  // a private copy wherever it would reach this list.
  const std::size_t count = list_->items.size();
  const auto i = static_cast<std::size_t>(index);
  const std::size_t before = list_->Memory();
  const std::size_t old = i < count ? CountedBytes(*list_->Find(index)) : 0;
  // Covers the gap alone, without the stored element: 2 elements and index 5 need 3 fillers, for
  // positions 2 to 4, and then the value at 5.
  const std::size_t filled = i > count ? (i - count) * HeldBytesOf(fill) : 0;
  const std::size_t added = HeldBytesOf(v);
  const std::size_t total = LessOrZero(list_->heldBytes, old) + filled + added;
  if ((i >= count || added > old) && ListTooBig(std::max(count, i + 1), total)) return;
  // Done before the first change, so a throw leaves the list as it was.
  CheckScriptMemory((i >= count ? (i + 1 - count) * kListElementBytes : 0) + filled + added);
  // Both values are detached before anything is stored. Storing a list into itself, or a list that
  // holds it, would otherwise close a cycle.
  CPValue keep = DetachFrom(v, {list_});
  CPValue filler = DetachFrom(fill, {list_});
  if (count <= i) list_->ClearCache();
  if (count < i) list_->NoteHeld(filler);
  while (list_->items.size() <= i) list_->items.push_back(filler);
  list_->heldBytes = total;
  list_->Store(list_->Find(index), std::move(keep));
  // Lists that hold this one (it is shared) count it again.
  if (list_->refs > 1 && list_->CountedMemory() != before) CPSharedList::NoteChangedInPlace();
}

// Removes from the shared list itself, so other holders lose the element as well. An index outside
// the list gives null and changes nothing.
CPValue CPValue::RemoveAt(std::int32_t index) {
  if (kind_ != kList) return {};
  auto pos = list_->Find(index);
  if (pos == list_->items.end()) return {};
  CPValue removed = list_->Erase(pos);
  // Lists that may hold this one count it again.
  if (list_->refs > 1) CPSharedList::NoteChangedInPlace();
  list_->ClearCache();
  // The cursor may have pointed at the removed element: it starts over.
  list_->hasNext = list_->hasCurrent = false;
  return removed;
}

// Returns v with its lists still shared if no list in avoid can be reached from it. Otherwise it
// copies just the lists that lead to an avoided one, and that one too: if v is [A, B] and only B
// holds the avoided list, then v's list, B and the avoided list are copied and A stays shared.
CPValue CPValue::DetachFrom(const CPValue& v, const std::vector<const CPSharedList*>& avoid) {
  if (v.kind_ != kList) return v;
  auto avoided = [&](const CPSharedList* l) {
    for (auto* a : avoid)
      if (a == l) return true;
    return false;
  };
  // Post-order walk of the lists reachable from v; a list is tainted when
  // it is avoided or holds a tainted list.
  std::unordered_map<const CPSharedList*, bool> tainted;
  std::vector<const CPSharedList*> order;
  std::vector<std::pair<const CPSharedList*, ConstPos>> stack;
  // An entry also marks the list as visited, so a list with several parents is walked once.
  tainted[v.list_] = avoided(v.list_);
  stack.emplace_back(v.list_, v.list_->items.cbegin());
  while (!stack.empty()) {
    const CPSharedList* list = stack.back().first;
    if (stack.back().second == list->items.cend()) {
      order.push_back(list);
      const bool t = tainted[list];
      stack.pop_back();
      if (t && !stack.empty()) tainted[stack.back().first] = true;
      continue;
    }
    const CPValue& e = *stack.back().second++;
    if (e.kind_ != kList) continue;
    auto found = tainted.find(e.list_);
    if (found != tainted.end()) {
      // Lists form no cycles, so one met again is already finished and its mark is final.
      if (found->second) tainted[list] = true;
    } else {
      tainted[e.list_] = avoided(e.list_);
      stack.emplace_back(e.list_, e.list_->items.cbegin());
    }
  }
  if (!tainted[v.list_]) return v;
  std::unordered_map<const CPSharedList*, CPSharedList*> copies;
  // order has children before parents, so the copy of a tainted child is ready when its parent
  // needs it.
  for (const CPSharedList* list : order) {
    if (!tainted[list]) continue;
    auto* copy = new CPSharedList;
    // Starts without a holder; each FromList, for a parent copy or for the result, adds one.
    copy->refs = 0;
    for (const CPValue& e : list->items) {
      if (e.kind_ == kList && tainted[e.list_]) copy->items.push_back(FromList(copies[e.list_]));
      else copy->items.push_back(e);
      copy->heldBytes += HeldBytesOf(copy->items.back());
      copy->NoteHeld(copy->items.back());
    }
    copies[list] = copy;
  }
  CPValue result = FromList(copies[v.list_]);
  result.text_ = v.text_;
  result.SyncText();
  // Copies that nothing took (none: each tainted list is reached) are
  // freed through their counts.
  return result;
}

// ---------------------------------------------------------------------------
// Stored form and trace text

void CPValue::Serialize(platform::Archive& ar) {
  using platform::Archive;
  using platform::ArchiveException;
  if (ar.IsStoring()) {
    std::vector<std::pair<const CPSharedList*, ConstPos>> stack;
    // Writes a kind followed by its contents. A list writes its element count and its elements
    // follow from the loop, so [1, [2]] is stored as list, 2, integer, 1, list, 1, integer, 2.
    // readOne must take the parts in the same order.
    auto writeOne = [&](const CPValue& v) {
      ar << static_cast<std::int32_t>(v.kind_);
      switch (v.kind_) {
        case kInt: ar << v.int_; break;
        case kString: ar.WriteString(v.text_); break;
        case kList:
          ar << static_cast<std::int32_t>(v.list_->items.size());
          stack.emplace_back(v.list_, v.list_->items.cbegin());
          break;
        case kBytes:
          ar << static_cast<std::int32_t>(v.bytes_->bytes.size());
          if (!v.bytes_->bytes.empty()) ar.Write(v.bytes_->bytes.data(), v.bytes_->bytes.size());
          break;
        default: break;
      }
    };
    writeOne(*this);
    while (!stack.empty()) {
      if (stack.back().second == stack.back().first->items.cend()) {
        stack.pop_back();
        continue;
      }
      // The iterator is advanced before writeOne, which may push a frame and move the one this
      // refers to; e itself lies in the list and stays put.
      const CPValue& e = *stack.back().second++;
      writeOne(e);
    }
    return;
  }
  Release();
  // Each entry is a list being filled and the number of its elements still to be read.
  std::vector<std::pair<CPSharedList*, std::uint32_t>> stack;
  auto readOne = [&](CPValue& v) {
    std::int32_t kind = 0;
    ar >> kind;
    switch (kind) {
      case kNull: break;
      case kInt: {
        std::int32_t i = 0;
        ar >> i;
        v.SetInt(i);
        break;
      }
      case kString: {
        v.kind_ = kString;
        v.text_ = ar.ReadString();
        v.SyncText();
        break;
      }
      case kList: {
        const std::uint32_t count = ar.ReadCount(kMaxScriptSize);
        v.MakeList();
        if (count) stack.emplace_back(v.list_, count);
        break;
      }
      case kBytes: {
        const std::uint32_t length = ar.ReadCount(kMaxScriptSize);
        std::vector<std::uint8_t> bytes(length);
        if (length) ar.Read(bytes.data(), length);
        v = Bytes(std::move(bytes));
        break;
      }
      // An unknown kind ends the read; elements read before it remain in the value.
      default: throw ArchiveException(ArchiveException::genericException, "script value kind");
    }
  };
  // A list read counts each element as read (a list still empty) and a
  // list element's memory once that list is complete.
  readOne(*this);
  while (!stack.empty()) {
    if (stack.back().second == 0) {
      const CPSharedList* done = stack.back().first;
      stack.pop_back();
      if (!stack.empty()) stack.back().first->heldBytes += done->CountedMemory();
      continue;
    }
    // The number goes down and the list pointer is copied out before readOne, because reading a
    // nested list pushes an entry and may move this one.
    --stack.back().second;
    CPSharedList* list = stack.back().first;
    list->items.emplace_back();
    readOne(list->items.back());
    list->heldBytes += CountedBytes(list->items.back());
    list->NoteHeld(list->items.back());
  }
}

// Output stops soon after maxLength, is cut there and gets "..." added, so the result can be three
// characters longer than maxLength.
std::string CPValue::DumpText(std::size_t maxLength) const {
  std::string out;
  std::vector<std::pair<const CPSharedList*, ConstPos>> stack;
  auto writeOne = [&](const CPValue& v) {
    switch (v.kind_) {
      case kNull: out += "NULL"; break;
      // Writes the 32-bit pattern with at least two digits: 10 gives 0A and -1 gives FFFFFFFF.
      case kInt: out += platform::StrFormat("%02X", static_cast<unsigned>(v.int_)); break;
      case kString: out += v.text_; break;
      case kList:
        out += '[';
        stack.emplace_back(v.list_, v.list_->items.cbegin());
        break;
      case kBytes:
        out += '\'';
        for (std::uint8_t b : v.bytes_->bytes) {
          out += platform::StrFormat("%02X", b);
          // The outer loop tests the length only between elements, so one large byte array needs
          // its own stop.
          if (out.size() > maxLength) break;
        }
        out += '\'';
        break;
    }
  };
  writeOne(*this);
  while (!stack.empty() && out.size() <= maxLength) {
    auto& top = stack.back();
    if (top.second == top.first->items.cend()) {
      out += ']';
      stack.pop_back();
      continue;
    }
    if (top.second != top.first->items.cbegin()) out += ", ";
    const CPValue& e = *top.second++;
    writeOne(e);
  }
  if (out.size() > maxLength) {
    out.resize(maxLength);
    out += "...";
  }
  return out;
}

void CPValue::Dump() const {
  // Tested first so that the text is not built when no sink is set.
  if (IsScriptTraceOn()) ScriptTrace(DumpText());
}

// ---------------------------------------------------------------------------
// Operators

bool CPValue::Equal(const CPValue& a, const CPValue& b) {
  // Lists compare element by element with an explicit stack, so that any
  // depth of nesting is compared in bounded stack.
  struct Frame {
    // b has no end of its own because lists are pushed only when their sizes match, so the end of
    // a serves both.
    ConstPos a, aEnd, b;
  };
  std::vector<Frame> stack;
  // For two lists of equal size, true is provisional: their elements are pushed and still have to
  // match. Different kinds are unequal, so 1 and "1" differ.
  auto scalar = [&](const CPValue& x, const CPValue& y) -> bool {
    if (x.kind_ != y.kind_) return false;
    switch (x.kind_) {
      case kNull: return true;
      case kInt: return x.int_ == y.int_;
      case kString: return x.text_ == y.text_;
      case kBytes: return x.bytes_ == y.bytes_ || x.bytes_->bytes == y.bytes_->bytes;
      case kList:
        // A shared list equals itself, which skips a walk over all its contents.
        if (x.list_ == y.list_) return true;
        if (x.list_->items.size() != y.list_->items.size()) return false;
        stack.push_back({x.list_->items.cbegin(), x.list_->items.cend(), y.list_->items.cbegin()});
        return true;
    }
    return false;
  };
  if (!scalar(a, b)) return false;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.a == f.aEnd) {
      stack.pop_back();
      continue;
    }
    // Both iterators are advanced before scalar is called, since it may push a frame and leave f
    // dangling.
    const CPValue& x = *f.a++;
    const CPValue& y = *f.b++;
    if (!scalar(x, y)) return false;
  }
  return true;
}

namespace {

CPValue IntResult(std::int32_t code, std::int32_t a, std::int32_t b) {
  // Signed overflow is undefined, so sums, differences, products and left shifts use the unsigned
  // images and wrap: 2147483647 + 1 gives -2147483648.
  const auto ua = static_cast<std::uint32_t>(a), ub = static_cast<std::uint32_t>(b);
  switch (code) {
    case kOpAdd: return CPValue(static_cast<std::int32_t>(ua + ub));
    case kOpSub: return CPValue(static_cast<std::int32_t>(ua - ub));
    case kOpMul: return CPValue(static_cast<std::int32_t>(ua * ub));
    case kOpDiv:
      if (b == 0) return {};
      if (b == -1) return CPValue(static_cast<std::int32_t>(0u - ua));  // INT_MIN / -1 wraps
      // Division truncates toward zero and the remainder takes the sign of a: -7 / 2 gives -3 and
      // -7 % 2 gives -1. Division by zero gives null.
      return CPValue(a / b);
    case kOpMod:
      if (b == 0) return {};
      // The smallest integer % -1 is undefined in C++, while the remainder by -1 is 0 for any
      // number.
      if (b == -1) return CPValue(0);
      return CPValue(a % b);
    // Only the low five bits of the shift count are used, so 1 shifted left by 33 gives 2.
    case kOpShl: return CPValue(static_cast<std::int32_t>(ua << (ub & 31)));
    case kOpShr: return CPValue(a >> (b & 31));
    case kOpAnd: return CPValue(a & b);
    case kOpOr: return CPValue(a | b);
    case kOpXor: return CPValue(a ^ b);
  }
  return {};
}

}  // namespace

CPValue CPValue::Binary(std::int32_t code, const CPValue& l, const CPValue& r) {
  // Relies on the codes from kOpAdd to kOpMod and from kOpShl to kOpXor being consecutive.
  if ((code >= kOpAdd && code <= kOpMod) || (code >= kOpShl && code <= kOpXor)) {
    // Null is neutral for these operators, whichever side it is on: null - 5 gives 5, not -5.
    if (l.kind_ == kNull) return r;
    if (r.kind_ == kNull) return l;
    if (l.kind_ == kInt && r.kind_ == kInt) return IntResult(code, l.int_, r.int_);
    // Only addition accepts other kinds or a mix of them; the rest give null.
    if (code != kOpAdd) return {};
    const Kind lk = l.kind_, rk = r.kind_;
    // Two strings, or a string and an integer, join as text: "a" + 5 gives "a5". A string and a
    // byte array give null, and a string with a list goes on to become an element of it.
    if (lk == kString || rk == kString) {
      if (lk == kBytes || rk == kBytes || lk == kList || rk == kList) {
        if (lk != kList && rk != kList) return {};  // string and bytes
      } else {
        std::string left = l.AsString(), right = r.AsString();
        if (TooBig(left.size() + right.size())) return {};
        CheckScriptMemory(left.size() + right.size());
        return CPValue(left + right);
      }
    }
    if (lk == kList || rk == kList) {
      // A list contributes its elements and any other value counts as one: [1, 2] + 3 has a total
      // of 3.
      const std::size_t total = static_cast<std::size_t>(l.GetCount()) * (lk == kList) + (lk != kList) +
                                static_cast<std::size_t>(r.GetCount()) * (rk == kList) + (rk != kList);
      if (TooBig(total)) return {};
      const std::size_t held = (lk == kList ? l.list_->HeldBytes() : HeldBytesOf(l)) +
                               (rk == kList ? r.list_->HeldBytes() : HeldBytesOf(r));
      if (ListTooBig(total, held)) return {};
      CheckScriptMemory(total * kListElementBytes + held);
      CPValue result = NewList();
      CPSharedList& list = *result.list_;
      list.heldBytes = held;
      auto& items = list.items;
      if (lk == kList) {
        items = l.list_->items;
        list.NoteHeldLists(*l.list_);
      } else {
        items.push_back(l);
      }
      if (rk == kList) {
        items.insert(items.end(), r.list_->items.begin(), r.list_->items.end());
        list.NoteHeldLists(*r.list_);
      } else {
        items.push_back(r);
      }
      return result;
    }
    // Integers and byte arrays.
    std::vector<std::uint8_t> bytes;
    // Nulls, strings and lists have been dealt with above, so an operand that is no integer has
    // bytes_. The integer 1 + the byte AA gives 00 00 00 01 AA.
    const std::size_t total = (lk == kInt ? 4 : l.bytes_->bytes.size()) + (rk == kInt ? 4 : r.bytes_->bytes.size());
    if (TooBig(total)) return {};
    CheckScriptMemory(total);
    bytes.reserve(total);
    if (lk == kInt) AppendBigEndian(bytes, l.int_);
    else bytes.insert(bytes.end(), l.bytes_->bytes.begin(), l.bytes_->bytes.end());
    if (rk == kInt) AppendBigEndian(bytes, r.int_);
    else bytes.insert(bytes.end(), r.bytes_->bytes.begin(), r.bytes_->bytes.end());
    return Bytes(std::move(bytes));
  }
  switch (code) {
    case kOpEq: return CPValue(Equal(l, r) ? 1 : 0);
    case kOpNe: return CPValue(Equal(l, r) ? 0 : 1);
    // Order is defined for two integers or two strings. For any other pair all four operators give
    // 0, so a false "less than" does not imply "greater or equal".
    case kOpGt: case kOpGe: case kOpLt: case kOpLe: {
      int c;
      if (l.kind_ == kInt && r.kind_ == kInt) c = l.int_ < r.int_ ? -1 : (l.int_ > r.int_ ? 1 : 0);
      else if (l.kind_ == kString && r.kind_ == kString) c = l.text_.compare(r.text_);
      else return CPValue(0);
      bool result = code == kOpGt ? c > 0 : code == kOpGe ? c >= 0 : code == kOpLt ? c < 0 : c <= 0;
      return CPValue(result ? 1 : 0);
    }
    case kOpLogAnd: return CPValue(l.IsTrue() && r.IsTrue() ? 1 : 0);
    case kOpLogOr: return CPValue(l.IsTrue() || r.IsTrue() ? 1 : 0);
    case kOpSubscript: return r.kind_ == kInt ? l.GetAt(r.int_) : CPValue();
  }
  return {};
}

CPValue CPValue::Unary(std::int32_t code, const CPValue& v) {
  switch (code) {
    case kOpNot: return v.kind_ == kInt ? CPValue(~v.int_) : CPValue();
    case kOpLogNot: return CPValue(v.IsTrue() ? 0 : 1);
    // An integer has size 1, not its width in bytes, and null has size null.
    case kOpSizeof:
      switch (v.kind_) {
        case kInt: return CPValue(1);
        case kString: return CPValue(static_cast<std::int32_t>(v.text_.size()));
        case kList: case kBytes: return CPValue(v.GetCount());
        default: return {};
      }
    case kOpReturn: return v;
  }
  if (v.kind_ != kList) return {};
  // The cursor lives in the shared list, so the operators below move it for each value that holds
  // the list, although v is const.
  CPSharedList& l = *v.list_;
  switch (code) {
    case kOpHead: return l.items.empty() ? CPValue() : l.items.front();
    case kOpTail: {
      // The result is a new list whose nested lists stay shared. The tail of an empty list is an
      // empty list, whereas its head is null.
      CPValue result = NewList();
      if (!l.items.empty()) {
        result.list_->items.assign(std::next(l.items.begin()), l.items.end());
        result.list_->heldBytes = LessOrZero(l.HeldBytes(), CountedBytes(l.items.front()));
        result.list_->NoteHeldLists(l);
      }
      return result;
    }
    case kOpFirst:
      if (l.items.empty()) {
        l.hasNext = l.hasCurrent = false;
        return {};
      }
      l.currentPos = l.items.begin();
      l.hasCurrent = true;
      // nextPos is kept one step ahead of currentPos, so hasNext already tells whether another
      // step is possible.
      l.nextPos = std::next(l.currentPos);
      l.hasNext = l.nextPos != l.items.end();
      return *l.currentPos;
    case kOpLast:
      if (l.items.empty()) {
        l.hasNext = l.hasCurrent = false;
        return {};
      }
      l.currentPos = std::prev(l.items.end());
      l.hasCurrent = true;
      // Here nextPos lies before currentPos. Both directions share it, so a walk begun with
      // kOpFirst goes on with kOpNext and one begun with kOpLast goes on with kOpPrev.
      l.hasNext = l.currentPos != l.items.begin();
      if (l.hasNext) l.nextPos = std::prev(l.currentPos);
      return *l.currentPos;
    case kOpNext:
      if (!l.hasNext) return {};
      l.currentPos = l.nextPos;
      l.hasCurrent = true;
      l.nextPos = std::next(l.currentPos);
      l.hasNext = l.nextPos != l.items.end();
      return *l.currentPos;
    case kOpPrev:
      if (!l.hasNext) return {};
      l.currentPos = l.nextPos;
      l.hasCurrent = true;
      l.hasNext = l.currentPos != l.items.begin();
      if (l.hasNext) l.nextPos = std::prev(l.currentPos);
      return *l.currentPos;
    case kOpMore:
      if (l.hasNext) return CPValue(1);
      // Answers 1 once more on the last element and uses up hasCurrent, so a loop that tests
      // before it handles the current element does not miss the last. On [5, 6]: first gives 5,
      // more gives 1, next gives 6, more gives 1, and more then gives 0.
      if (l.hasCurrent) {
        l.hasCurrent = false;
        return CPValue(1);
      }
      return CPValue(0);
  }
  return {};
}

void CPValue::CompoundAssign(std::int32_t code, const CPValue& v) {
  // A null target takes v as it is, whatever the operator.
  if (kind_ == kNull) {
    *this = v;
    return;
  }
  if (v.kind_ == kNull) return;
  if (code == kOpAdd && kind_ == kString && v.kind_ == kString) {
    if (TooBig(text_.size() + v.text_.size())) {
      // Past the limit the target becomes null, as the result of Binary would be. Release keeps
      // the text, so it is cleared and its charge taken off here.
      Release();
      text_.clear();
      SyncText();
      return;
    }
    // The present text is already in the thread's count, so only the addition is checked.
    CheckScriptMemory(v.text_.size());
    text_ += v.text_;
    SyncText();
    return;
  }
  if (code == kOpAdd && kind_ == kList) {
    // When v is this same value, keep is a second holder: MakeListPrivate then copies the list,
    // and the append reads the old one while the copy grows.
    CPValue keep(v);
    MakeListPrivate();
    // A list is joined element by element, where AddTail would nest it: [1] += [2, 3] gives [1, 2,
    // 3].
    const std::size_t added = keep.kind_ == kList ? keep.list_->items.size() : 1;
    const std::size_t addedHeld = keep.kind_ == kList ? keep.list_->HeldBytes() : HeldBytesOf(keep);
    const std::size_t held = list_->HeldBytes() + addedHeld;
    if (ListTooBig(list_->items.size() + added, held)) {
      // The whole value becomes null, whereas a refused AddTail keeps the list.
      Release();
      return;
    }
    CheckScriptMemory(added * kListElementBytes + addedHeld);
    list_->heldBytes = held;
    if (keep.kind_ == kList) list_->NoteHeldLists(*keep.list_);
    else list_->NoteHeld(keep);
    if (keep.kind_ == kList) {
      // The elements are copied into a separate list, and splice then moves its nodes over without
      // copying them again.
      CPValueList copies(keep.list_->items);
      list_->items.splice(list_->items.end(), copies);
    } else {
      list_->items.push_back(std::move(keep));
    }
    list_->ClearCache();
    return;
  }
  *this = Binary(code, *this, v);
}
