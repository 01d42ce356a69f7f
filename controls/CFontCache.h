// The program's font cache: drawing code asks for fonts by their whole
// description many times per paint; the cache makes each distinct font
// once, hands the same font object to every user and deletes it when the
// last user releases it. Two descriptions are the same font only when they
// are equal byte for byte (the whole face-name array included). Also the
// item-reference pair that dialogs pass around. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QFont>

#include "platform/ui/Dc.h"
#include "trace/LevelItemId.h"

// A font description laid out as the program stores it: no padding, so
// that it compares byte for byte.
struct LogFont {
  std::int32_t height = 0;
  std::int32_t width = 0;
  std::int32_t escapement = 0;
  std::int32_t orientation = 0;
  std::int32_t weight = 0;
  std::uint8_t italic = 0;
  std::uint8_t underline = 0;
  std::uint8_t strikeOut = 0;
  std::uint8_t charSet = 0;
  std::uint8_t outPrecision = 0;
  std::uint8_t clipPrecision = 0;
  std::uint8_t quality = 0;
  std::uint8_t pitchAndFamily = 0;
  char faceName[32] = {};

  void SetFaceName(const std::string& name);
  std::string FaceName() const;
  QFont ToQFont() const;
  // The description of a drawing font (the face name cut to 31 bytes).
  static LogFont FromFontDesc(const platform::FontDesc& font);
};
static_assert(sizeof(LogFont) == 60, "LogFont must have no padding");

class CFontCache {
 public:
  CFontCache() = default;
  ~CFontCache() { RemoveAll(); }
  CFontCache(const CFontCache&) = delete;
  CFontCache& operator=(const CFontCache&) = delete;

  // The cached font of the description (made when missing); counts one
  // reference.
  QFont* GetFont(const LogFont& description);
  // Drops one reference; the last deletes the font. Unknown fonts are
  // ignored.
  void Release(const QFont* font);
  void RemoveAll();
  std::size_t Count() const { return entries_.size(); }
  int References(const QFont* font) const;

  // The program's cache: the application's (SetProgram), or one of the
  // process's own while no application has set one.
  static CFontCache& Program();
  static void SetProgram(CFontCache* cache);

 private:
  struct Entry {
    LogFont description;
    std::unique_ptr<QFont> font;
    int references = 0;
  };
  std::vector<Entry> entries_;
};

// An item handle and a value.
struct CTraceItemRef {
  LevelItemId handle = 0xFFFFFFFFu;
  std::int32_t value = 0;
  // handle = level << 27 | (index & 0x7FFFFFF).
  void Set(int level, std::uint32_t index, std::int32_t value);
};
