#include "graphs/CNavModel.h"

#include "displayoptions/CDisplayOptions.h"
#include "platform/core/File.h"
#include "platform/core/Profile.h"
#include "platform/core/Text.h"

namespace {

constexpr std::uint32_t kMaxStoredPanes = 64;
constexpr std::uint32_t kMaxStoredGroups = 32;
constexpr std::uint32_t kMaxStoredText = 1024;

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutText(std::vector<std::uint8_t>& out, const std::string& text) {
  PutU32(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// Reads within the block; a damaged block throws.
class BlockReader {
 public:
  BlockReader(platform::File& file, std::uint32_t length) : file_(file), left_(length) {}
  void Bytes(void* out, std::uint32_t n) {
    if (n > left_ || file_.Read(out, n) != n)
      throw platform::FileException(platform::FileException::endOfFile, file_.GetFilePath(), 0);
    left_ -= n;
  }
  std::uint32_t U32() {
    std::uint8_t b[4];
    Bytes(b, 4);
    return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
           (std::uint32_t{b[3]} << 24);
  }
  std::string Text() {
    std::uint32_t n = U32();
    if (n > kMaxStoredText)
      throw platform::FileException(platform::FileException::invalidFile, file_.GetFilePath(), 0);
    std::string s(n, '\0');
    if (n) Bytes(s.data(), n);
    return s;
  }

 private:
  platform::File& file_;
  std::uint32_t left_;
};

}  // namespace

CNavPane::CNavPane(std::string name, int value, std::string description, bool shown)
    : name(std::move(name)), value(value), description(std::move(description)), shown(shown) {}

void CNavPane::SetGroup(int id, std::unique_ptr<CNavGroup> group) { groups_[id] = std::move(group); }

CNavGroup* CNavPane::FindGroup(int id) {
  auto it = groups_.find(id);
  return it == groups_.end() ? nullptr : it->second.get();
}

std::unique_ptr<CNavPane> CNavPane::Clone() const {
  auto copy = std::make_unique<CNavPane>(name, value, description, shown);
  copy->columns = columns;
  for (const auto& [id, g] : groups_) copy->groups_[id] = std::make_unique<CNavGroup>(*g);
  return copy;
}

void CNavModel::CopyFrom(const CNavModel& other) {
  panes_.clear();
  for (const auto& [key, pane] : other.panes_) panes_[key] = pane->Clone();
}

CNavPane* CNavModel::FindPane(int key) {
  auto it = panes_.find(key);
  return it == panes_.end() ? nullptr : it->second.get();
}

void CNavModel::SetPane(int key, std::unique_ptr<CNavPane> pane) { panes_[key] = std::move(pane); }

void CNavModel::LoadPriorities() {
  platform::Profile& profile = platform::Profile::User();
  for (auto& [key, pane] : panes_) {
    std::string paneKey = platform::StrFormat("Pane%d", key);
    pane->shown = profile.GetInt("Navigator", paneKey + "Shown", pane->shown ? 1 : 0) != 0;
    for (auto& [id, group] : pane->groups_)
      group->priority = profile.GetInt("Navigator", platform::StrFormat("%sGroup%dPriority", paneKey.c_str(), id),
                                       group->priority);
  }
}

void CNavModel::ApplyColors(const CDisplayOptions* options) {
  if (options == nullptr) return;
  for (auto& [key, pane] : panes_)
    for (auto& [id, group] : pane->groups_) group->color = options->GetGroupColor(group->colorId);
}

void CNavModel::Save(platform::File& file) const {
  std::vector<std::uint8_t> out;
  PutU32(out, kBlockVersion);
  PutU32(out, static_cast<std::uint32_t>(panes_.size()));
  for (const auto& [key, pane] : panes_) {
    PutU32(out, static_cast<std::uint32_t>(key));
    PutText(out, pane->name);
    PutU32(out, static_cast<std::uint32_t>(pane->value));
    PutText(out, pane->description);
    PutU32(out, pane->shown ? 1 : 0);
    for (std::uint32_t c : pane->columns) PutU32(out, c);
    PutU32(out, static_cast<std::uint32_t>(pane->groups_.size()));
    for (const auto& [id, g] : pane->groups_) {
      PutU32(out, static_cast<std::uint32_t>(id));
      PutU32(out, static_cast<std::uint32_t>(g->colorId));
      PutU32(out, static_cast<std::uint32_t>(g->priority));
      PutText(out, g->name);
    }
  }
  file.Write(out.data(), static_cast<std::uint32_t>(out.size()));
}

void CNavModel::Load(platform::File& file, std::uint32_t length) {
  if (length < 8) return;
  BlockReader in(file, length);
  std::uint32_t version = in.U32();
  if (version > 10) return;
  std::uint32_t count = in.U32();
  if (count > kMaxStoredPanes) throw platform::FileException(platform::FileException::invalidFile, file.GetFilePath(), 0);
  std::map<int, std::unique_ptr<CNavPane>> panes;
  for (std::uint32_t p = 0; p < count; ++p) {
    int key = static_cast<int>(in.U32());
    std::string name = in.Text();
    int value = static_cast<int>(in.U32());
    std::string description = in.Text();
    bool shown = in.U32() != 0;
    auto pane = std::make_unique<CNavPane>(name, value, description, shown);
    in.Bytes(pane->columns.data(), CNavPane::kColumns * 4);  // little-endian host
    std::uint32_t groups = in.U32();
    if (groups > kMaxStoredGroups)
      throw platform::FileException(platform::FileException::invalidFile, file.GetFilePath(), 0);
    for (std::uint32_t g = 0; g < groups; ++g) {
      int id = static_cast<int>(in.U32());
      int colorId = static_cast<int>(in.U32());
      int priority = static_cast<int>(in.U32());
      pane->SetGroup(id, std::make_unique<CNavGroup>(colorId, priority, in.Text()));
    }
    panes[key] = std::move(pane);
  }
  panes_ = std::move(panes);
}
