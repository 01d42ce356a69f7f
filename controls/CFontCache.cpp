/*
 * Shares QFont objects between users that ask for the same description. GetFont walks the entries
 * in order and either adds a reference or builds a new font, and Release takes the returned
 * pointer back, so the two calls have to be paired. Program hands out the cache set from outside
 * or, without one, a static one.
 */
#include "controls/CFontCache.h"

#include <algorithm>
#include <cstring>

#include "platform/ui/Dc.h"

void LogFont::SetFaceName(const std::string& name) {
  // The whole array is cleared because GetFont compares with memcmp: bytes left over from a longer
  // name would make equal fonts differ.
  std::memset(faceName, 0, sizeof faceName);
  std::memcpy(faceName, name.data(), std::min(name.size(), sizeof faceName - 1));
}

std::string LogFont::FaceName() const { return std::string(faceName, strnlen(faceName, sizeof faceName)); }

QFont LogFont::ToQFont() const {
  platform::FontDesc d;
  d.height = height;
  d.width = width;
  d.escapement = escapement;
  // Weights 0 and 400 give the same font here but remain two cache entries.
  d.weight = weight == 0 ? 400 : weight;
  d.italic = italic != 0;
  d.underline = underline != 0;
  d.strikeOut = strikeOut != 0;
  d.charSet = charSet;
  d.pitchAndFamily = pitchAndFamily;
  d.faceName = FaceName();
  return platform::ToQFont(d);
}

LogFont LogFont::FromFontDesc(const platform::FontDesc& font) {
  LogFont f;
  f.height = font.height;
  f.width = font.width;
  f.escapement = font.escapement;
  f.orientation = font.escapement;
  f.weight = font.weight;
  f.italic = font.italic ? 1 : 0;
  f.underline = font.underline ? 1 : 0;
  f.strikeOut = font.strikeOut ? 1 : 0;
  f.charSet = font.charSet;
  f.pitchAndFamily = font.pitchAndFamily;
  f.SetFaceName(font.faceName);
  return f;
}

namespace {
CFontCache* programCache = nullptr;
}  // namespace

CFontCache& CFontCache::Program() {
  static CFontCache processCache;
  return programCache != nullptr ? *programCache : processCache;
}

// The cache is not owned and must outlive its use here; null brings the static one back.
void CFontCache::SetProgram(CFontCache* cache) { programCache = cache; }

QFont* CFontCache::GetFont(const LogFont& description) {
  for (Entry& e : entries_) {
    if (std::memcmp(&e.description, &description, sizeof description) == 0) {
      ++e.references;
      return e.font.get();
    }
  }
  Entry e;
  e.description = description;
  // The entry holds the font by pointer, so the address handed out survives growth of the vector.
  e.font = std::make_unique<QFont>(description.ToQFont());
  e.references = 1;
  entries_.push_back(std::move(e));
  return entries_.back().font.get();
}

void CFontCache::Release(const QFont* font) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.font.get() == font; });
  if (it == entries_.end()) return;
  if (--it->references <= 0) entries_.erase(it);
}

// Drops the fonts whatever their counts; pointers handed out earlier dangle afterwards.
void CFontCache::RemoveAll() { entries_.clear(); }

int CFontCache::References(const QFont* font) const {
  for (const Entry& e : entries_) {
    if (e.font.get() == font) return e.references;
  }
  return 0;
}

void CTraceItemRef::Set(int level, std::uint32_t index, std::int32_t v) {
  // Level 2 with index 5 gives 0x10000005; five bits are left for the level.
  handle = (static_cast<std::uint32_t>(level) << 27) | (index & 0x7FFFFFFu);
  value = v;
}
