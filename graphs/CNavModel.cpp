/*
 * Keeps the navigator's panes, converts them to and from navblock structures for storage, and
 * reduces their samples to what is drawn. Loading runs from bytes through navblock::Read and
 * FromBlockPane into the pane map, saving the other way through ToBlockPane. A group's id is also
 * its bit in the sample masks, which links the group map, the resampling and DrawnGroup. The
 * methods here don't take the model's lock, so the caller must hold it.
 */
#include "graphs/CNavModel.h"

#include <algorithm>

#include "displayoptions/CDisplayOptions.h"
#include "platform/core/File.h"
#include "platform/core/Profile.h"
#include "platform/core/Text.h"
#include "trace/NavigatorBlock.h"

void CNavGroup::CopyFrom(const CNavGroup& other) {
  colorId = other.colorId;
  color = other.color;
  priority = other.priority;
  defaultPriority = other.priority;
  name = other.name;
}

CNavPane::CNavPane(std::string name, int value, std::optional<std::string> description, bool shown)
    : name(std::move(name)), value(value), description(std::move(description)), shown(shown), defaultShown(shown) {}

CNavGroup* CNavPane::FindGroup(int id) {
  auto it = groups_.find(id);
  return it == groups_.end() ? nullptr : it->second.get();
}

const CNavGroup* CNavPane::FindGroup(int id) const {
  auto it = groups_.find(id);
  return it == groups_.end() ? nullptr : it->second.get();
}

void CNavPane::SetGroup(int id, std::unique_ptr<CNavGroup> group) {
  // An id is used as a shift count on a 32-bit mask in DrawnGroup, so one outside the range is
  // dropped, and the passed group is destroyed with it.
  if (id < 0 || id > navblock::kMaxGroupId) return;
  groups_[id] = std::move(group);
}

CNavGroup* CNavPane::SetDefaultPriority(int id, int priority) {
  CNavGroup* group = FindGroup(id);
  if (group != nullptr) group->defaultPriority = priority;
  return group;
}

void CNavPane::CopyFrom(const CNavPane& other) {
  value = other.value;
  name = other.name;
  description = other.description;
  shown = other.shown;
  defaultShown = other.shown;
  // Groups with ids that the source lacks stay here. Those with the same id are replaced by new
  // objects, so pointers got earlier from FindGroup become invalid.
  for (const auto& [id, g] : other.groups_) {
    auto copy = std::make_unique<CNavGroup>();
    copy->CopyFrom(*g);
    SetGroup(id, std::move(copy));
  }
  samples = other.samples;
}

int CNavPane::SampleOf(std::int64_t index, std::int64_t count) {
  if (count <= 0) return -1;
  // Rounded to the nearest sample; the last records of a long trace would
  // round to 3000, one past the strip.
  std::int64_t s = (2 * kSamples * index + count) / (2 * count);
  // Record 5000 of 10000 gives 1500; record 9999 gives 60004000 / 20000 = 3000, which is held at
  // 2999.
  return static_cast<int>(std::clamp<std::int64_t>(s, 0, kSamples - 1));
}

// Each pixel gets the OR of the masks in its range, so a group present in a single sample still
// shows. One range ends where the next begins: with 1000 pixels, pixel 0 covers samples 0 to 2 and
// pixel 1 samples 3 to 5. As count is at most 3000, no range is empty. Entries from count on stay
// 0.
void CNavPane::ResampleToPixels(int count) {
  pixels_.fill(0);
  count = std::clamp(count, 0, kSamples);
  pixelCount_ = count;
  for (int i = 0; i < count; ++i) {
    int from = static_cast<int>(static_cast<double>(kSamples) * i / count);
    int to = static_cast<int>(static_cast<double>(kSamples) * (i + 1) / count);
    std::uint32_t mask = 0;
    for (int s = from; s < to && s < kSamples; ++s) mask |= samples[s];
    pixels_[i] = mask;
  }
}

const CNavGroup* CNavPane::DrawnGroup(std::uint32_t mask) const {
  const CNavGroup* top = nullptr;
  for (const auto& [id, g] : groups_) {
    // Priority -1 can still be drawn; only lower values mean switched off.
    if ((mask & (1u << id)) == 0 || g->priority < -1) continue;
    // The map runs in ascending id order, so the strict comparison leaves a tie with the lowest
    // id. For mask 6 with groups 1 and 2 both at priority 4, group 1 is drawn.
    if (top == nullptr || g->priority > top->priority) top = g.get();
  }
  return top;
}

namespace {

navblock::Pane ToBlockPane(int key, const CNavPane& pane) {
  navblock::Pane out;
  out.key = key;
  out.value = pane.value;
  out.name = pane.name;
  out.description = pane.description;
  out.shown = pane.shown ? 1 : 0;
  for (const auto& [id, g] : pane.Groups()) {
    navblock::Group group;
    // The cast loses nothing, since SetGroup admits only ids 0 to 31.
    group.id = static_cast<std::uint8_t>(id);
    group.colorId = g->colorId;
    group.color = g->color;
    // Only the current priority goes into the block. Default priorities are not stored, and
    // FromBlockPane makes the loaded values the new defaults.
    group.priority = g->priority;
    group.name = g->name;
    out.groups.push_back(std::move(group));
  }
  out.masks = pane.samples;
  return out;
}

std::unique_ptr<CNavPane> FromBlockPane(const navblock::Pane& in) {
  auto pane = std::make_unique<CNavPane>(in.name, in.value, in.description, in.shown != 0);
  pane->shown = in.shown != 0;
  pane->defaultShown = pane->shown;
  for (const navblock::Group& g : in.groups) {
    auto group = std::make_unique<CNavGroup>(g.colorId, g.priority, g.name);
    group->color = g.color;
    pane->SetGroup(g.id, std::move(group));
  }
  pane->samples = in.masks;
  return pane;
}

}  // namespace

void CNavModel::LoadFromBytes(const std::uint8_t* data, std::size_t size) {
  navblock::Block block;
  // An ignored block leaves the panes alone, but its first four bytes, low byte first, still
  // become the version when there are at least 8 bytes.
  if (navblock::Read(data, size, block) == navblock::ReadResult::kIgnored) {
    if (size >= 8)
      version = static_cast<int>(std::uint32_t{data[0]} | (std::uint32_t{data[1]} << 8) |
                                 (std::uint32_t{data[2]} << 16) | (std::uint32_t{data[3]} << 24));
    return;
  }
  version = block.version;
  // Panes already in the model win over stored ones with the same key, so loading adds panes but
  // doesn't refresh them.
  for (const navblock::Pane& pane : block.panes)
    if (panes_.find(pane.key) == panes_.end()) panes_[pane.key] = FromBlockPane(pane);
}

void CNavModel::Load(platform::File& file, std::uint32_t length) {
  if (length < 8) return;
  std::vector<std::uint8_t> bytes(length);
  std::uint32_t got = file.Read(bytes.data(), length);
  // Only the bytes really read are parsed, so the zeros left by a short read are not taken for
  // data.
  LoadFromBytes(bytes.data(), got);
}

std::vector<std::uint8_t> CNavModel::SaveToBytes() {
  saved = true;
  navblock::Block block;
  for (const auto& [key, pane] : panes_) block.panes.push_back(ToBlockPane(key, *pane));
  return navblock::Write(block);
}

void CNavModel::Save(platform::File& file) {
  std::vector<std::uint8_t> bytes = SaveToBytes();
  file.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void CNavModel::CopyFrom(const CNavModel& other) {
  version = other.version;
  // A pane with the same key is replaced by a new object, so pointers got earlier from FindPane
  // become invalid.
  for (const auto& [key, pane] : other.panes_) {
    auto copy = std::make_unique<CNavPane>();
    copy->CopyFrom(*pane);
    SetPane(key, std::move(copy));
  }
  saved = other.saved;
}

CNavPane* CNavModel::FindPane(int key) {
  auto it = panes_.find(key);
  return it == panes_.end() ? nullptr : it->second.get();
}

const CNavPane* CNavModel::FindPane(int key) const {
  auto it = panes_.find(key);
  return it == panes_.end() ? nullptr : it->second.get();
}

void CNavModel::SetPane(int key, std::unique_ptr<CNavPane> pane) { panes_[key] = std::move(pane); }

int CNavModel::ShownPaneCount() const {
  int n = 0;
  for (const auto& [key, pane] : panes_) n += pane->shown ? 1 : 0;
  return n;
}

void CNavModel::ApplyColors(const CDisplayOptions* options) {
  if (options == nullptr) return;
  for (auto& [key, pane] : panes_)
    for (const auto& [id, group] : pane->Groups()) {
      // A group without a colour id keeps the colour it has.
      if (group->colorId == -1) continue;
      COLORREF color = options->GetGroupColor(group->colorId);
      if (color != group->color) saved = false;
      group->color = color;
    }
}

void CNavModel::ResetToDefaults() {
  for (auto& [key, pane] : panes_) {
    pane->ResetShown();
    for (const auto& [id, group] : pane->Groups()) group->ResetPriority();
  }
}

void CNavModel::SavePriorities() const {
  platform::Profile& profile = platform::Profile::User();
  for (const auto& [key, pane] : panes_) {
    profile.WriteInt("Navigator", platform::StrFormat("pane%ld", static_cast<long>(key)), pane->shown ? 1 : 0);
    for (const auto& [id, group] : pane->Groups())
      profile.WriteInt("Navigator", platform::StrFormat("pane%ldgroup%ld", static_cast<long>(key), static_cast<long>(id)),
                       group->priority);
  }
}

// The current value is passed as the fallback, so a missing entry changes nothing. The defaults
// are not touched: ResetToDefaults afterwards returns to the values from before this call. Group 5
// of pane 3 is read from pane3group5.
void CNavModel::LoadPriorities() {
  platform::Profile& profile = platform::Profile::User();
  for (auto& [key, pane] : panes_) {
    pane->shown = profile.GetInt("Navigator", platform::StrFormat("pane%ld", static_cast<long>(key)),
                                 pane->shown ? 1 : 0) != 0;
    for (const auto& [id, group] : pane->Groups())
      group->priority = profile.GetInt(
          "Navigator", platform::StrFormat("pane%ldgroup%ld", static_cast<long>(key), static_cast<long>(id)),
          group->priority);
  }
}
