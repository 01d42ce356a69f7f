/*
 * Converts navigator panes between memory and their little-endian bytes. Read walks the data
 * through one Cursor, whose calls fail at the end, and stops at the first pane record that fails.
 * The full sample masks lie behind the last record, so they are taken only after a complete pass
 * over the records. Write lays down the same fields in the same order and derives the top-group
 * bytes with TopGroup.
 */
#include "trace/NavigatorBlock.h"

#include <algorithm>
#include <cstring>

namespace navblock {

namespace {

// A cursor over the block that fails, instead of reading past the end.
class Cursor {
 public:
  Cursor(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}
  bool I32(std::int32_t& v) {
    std::uint32_t u;
    if (!U32(u)) return false;
    v = static_cast<std::int32_t>(u);
    return true;
  }
  bool U32(std::uint32_t& v) {
    if (left_ < 4) return false;
    // Assembling the value by shifts makes it independent of the host's byte order and of the
    // alignment of data_.
    v = std::uint32_t{data_[0]} | (std::uint32_t{data_[1]} << 8) | (std::uint32_t{data_[2]} << 16) |
        (std::uint32_t{data_[3]} << 24);
    Skip(4);
    return true;
  }
  bool U8(std::uint8_t& v) {
    if (left_ < 1) return false;
    v = data_[0];
    Skip(1);
    return true;
  }
  // A length-prefixed text; a length of 0 (or a negative one) is none.
  bool Text(std::optional<std::string>& text) {
    std::int32_t n;
    if (!I32(n)) return false;
    if (n <= 0) {
      text.reset();
      return true;
    }
    // n is positive here, so the cast keeps its value.
    if (static_cast<std::size_t>(n) > left_) return false;
    text.emplace(reinterpret_cast<const char*>(data_), static_cast<std::size_t>(n));
    Skip(static_cast<std::size_t>(n));
    return true;
  }
  const std::uint8_t* Take(std::size_t n) {
    if (n > left_) return nullptr;
    const std::uint8_t* p = data_;
    Skip(n);
    return p;
  }
  std::size_t Left() const { return left_; }

 private:
  void Skip(std::size_t n) {
    data_ += n;
    left_ -= n;
  }
  const std::uint8_t* data_;
  std::size_t left_;
};

// Smallest pane record and group record, to bound the counts.
// key, value, name length, description length, shown, group count.
constexpr std::size_t kMinPaneRecord = 4 * 6 + kSamples;
// Id byte plus colour id, colour, priority and name length; with no name bytes that is 17.
constexpr std::size_t kMinGroupRecord = 1 + 4 * 4;

bool ReadPane(Cursor& in, Pane& pane) {
  std::optional<std::string> name;
  std::int32_t groupCount;
  if (!in.I32(pane.key) || !in.I32(pane.value) || !in.Text(name) || !in.Text(pane.description) ||
      !in.I32(pane.shown) || !in.I32(groupCount))
    return false;
  pane.name = name.value_or(std::string());
  // Dividing the bytes left, instead of multiplying the count, cannot overflow: with 170 bytes
  // left, at most 10 groups pass.
  if (groupCount < 0 || static_cast<std::size_t>(groupCount) > in.Left() / kMinGroupRecord) return false;
  std::uint32_t present = 0;
  for (std::int32_t g = 0; g < groupCount; ++g) {
    Group group;
    if (!in.U8(group.id) || !in.I32(group.colorId) || !in.U32(group.color) || !in.I32(group.priority) ||
        !in.Text(group.name))
      return false;
    // The range test comes first because shifting by 32 or more is undefined. The record's bytes
    // are already consumed, so skipping it leaves the cursor at the next one.
    if (group.id > kMaxGroupId || (present & (1u << group.id)) != 0) continue;
    present |= 1u << group.id;
    pane.groups.push_back(std::move(group));
  }
  // TopGroup settles equal priorities by position, so the groups must be in id order.
  std::sort(pane.groups.begin(), pane.groups.end(), [](const Group& a, const Group& b) { return a.id < b.id; });
  const std::uint8_t* top = in.Take(kSamples);
  if (top == nullptr) return false;
  // Top group 5 gives mask 0x20, and 255 gives 0. Read replaces these one-bit masks when the block
  // carries full ones.
  for (int s = 0; s < kSamples; ++s) pane.masks[s] = top[s] <= kMaxGroupId ? 1u << top[s] : 0u;
  return true;
}

// The 64-bit parameter takes signed and unsigned 32-bit fields alike; the low 32 bits are written,
// so -1 becomes four 0xFF bytes.
void PutI32(std::vector<std::uint8_t>& out, std::int64_t v) {
  auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

void PutText(std::vector<std::uint8_t>& out, const std::optional<std::string>& text) {
  // Absent and empty texts are both stored as length 0, so an empty description reads back as
  // absent.
  if (!text || text->empty()) {
    PutI32(out, 0);
    return;
  }
  PutI32(out, static_cast<std::int64_t>(text->size()));
  out.insert(out.end(), text->begin(), text->end());
}

}  // namespace

ReadResult Read(const std::uint8_t* data, std::size_t size, Block& block) {
  // Eight bytes cover version and count, which is why the results of those two reads are not
  // tested.
  if (size < 8) return ReadResult::kIgnored;
  Cursor in(data, size);
  std::int32_t version;
  std::int32_t count;
  in.I32(version);
  if (version > 10) return ReadResult::kIgnored;
  in.I32(count);
  block.version = version;
  block.panes.clear();
  // A count that cannot fit marks the result truncated at once, yet as many panes as could fit are
  // still tried; a negative count tries none.
  bool complete = count >= 0 && static_cast<std::size_t>(count) <= in.Left() / kMinPaneRecord;
  const std::int32_t readable = complete ? count : static_cast<std::int32_t>(std::min<std::size_t>(
                                                       count < 0 ? 0 : static_cast<std::size_t>(count),
                                                       in.Left() / kMinPaneRecord));
  for (std::int32_t p = 0; p < readable; ++p) {
    Pane pane;
    if (!ReadPane(in, pane)) {
      complete = false;
      break;
    }
    // The binary search gives the insertion point that keeps panes ascending by key, whatever
    // order the records come in.
    auto at = std::lower_bound(block.panes.begin(), block.panes.end(), pane.key,
                               [](const Pane& a, std::int32_t key) { return a.key < key; });
    if (at != block.panes.end() && at->key == pane.key) continue;
    block.panes.insert(at, std::move(pane));
  }
  // After a failed record the cursor is not at the masks, so the panes keep the masks made from
  // their top-group bytes.
  if (version >= 2 && complete) {
    for (Pane& pane : block.panes) {
      const std::uint8_t* masks = in.Take(kSamples * 4);
      // Panes handled before this one have their full masks; this one and the later ones keep the
      // one-bit masks.
      if (masks == nullptr) return ReadResult::kTruncated;
      for (int s = 0; s < kSamples; ++s) {
        const std::uint8_t* b = masks + 4 * s;
        pane.masks[s] = std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
                        (std::uint32_t{b[3]} << 24);
      }
    }
  }
  return complete ? ReadResult::kComplete : ReadResult::kTruncated;
}

std::uint8_t TopGroup(const Pane& pane, std::uint32_t mask) {
  const Group* top = nullptr;
  for (const Group& g : pane.groups) {
    if (g.id > kMaxGroupId || (mask & (1u << g.id)) == 0) continue;
    // Strictly greater, so the lower id wins a tie: groups 2 and 7, both of priority 5, give 2.
    if (top == nullptr || g.priority > top->priority) top = &g;
  }
  return top != nullptr ? top->id : kNoGroup;
}

std::vector<std::uint8_t> Write(const Block& block) {
  std::vector<std::uint8_t> out;
  // Five bytes a sample are one top-group byte and one 4-byte mask; the 256 is room for the other
  // fields, and longer texts just make the vector grow.
  out.reserve(8 + block.panes.size() * (kSamples * 5 + 256));
  PutI32(out, kVersion);
  PutI32(out, static_cast<std::int64_t>(block.panes.size()));
  for (const Pane& pane : block.panes) {
    PutI32(out, pane.key);
    PutI32(out, pane.value);
    PutText(out, pane.name);
    PutText(out, pane.description);
    PutI32(out, pane.shown);
    PutI32(out, static_cast<std::int64_t>(pane.groups.size()));
    for (const Group& g : pane.groups) {
      out.push_back(g.id);
      PutI32(out, g.colorId);
      PutI32(out, g.color);
      PutI32(out, g.priority);
      PutText(out, g.name);
    }
    for (std::uint32_t mask : pane.masks) out.push_back(TopGroup(pane, mask));
  }
  for (const Pane& pane : block.panes)
    for (std::uint32_t mask : pane.masks) PutI32(out, mask);
  return out;
}

}  // namespace navblock
