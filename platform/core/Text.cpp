/*
 * Converts strings between UTF-8 and other encodings, formats and splits them, and reads and
 * writes text files through buffers. Both code pages share one pair of routines and differ only in
 * the table passed in; a character that cannot be converted becomes a substitute, not an error.
 * The reader refills its buffer when no whole line is left in it. The writer passes text on in
 * chunks and remembers the first file error, so callers open, write freely and learn the outcome
 * from Commit.
 */
#include "platform/core/Text.h"

#include <clocale>
#include <cstdio>
#include <map>
#include <vector>

namespace platform {

namespace {

// Code points of the bytes 0x80-0xFF. The five bytes that Windows-1252
// leaves undefined map to the C1 controls of the same value, as the system
// conversion does, so that every byte survives a round trip.
constexpr char16_t kCp1252[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// Entry k belongs to byte 0x80 + k, as in the table above. The values should stay distinct:
// ToCodePage keeps the first of two equal ones, so the later byte would not survive a round trip.
constexpr char16_t kCp437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Does not check its input: callers keep out surrogates and values above 0x10FFFF. For example,
// 0x20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Next code point of UTF-8 text; an invalid sequence gives 0xFFFFFFFF and
// skips one byte.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  // The caller must make sure that i < s.size().
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra = 0;
  char32_t c = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    c = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFFFFFF;
  }
  // i + extra is the index of the last byte needed. Skipping one byte, not the whole length, lets
  // a valid character right after a cut one still be found; a text that ends in E2 82 gives two
  // errors.
  if (i + extra >= s.size()) {
    ++i;
    return 0xFFFFFFFF;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFFFFFF;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // The smallest value that needs each number of extra bytes. It rejects overlong forms: C0 80
  // decodes to 0, which is below 0x80.
  static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return 0xFFFFFFFF;
  }
  i += extra + 1;
  return c;
}

std::string FromCodePage(std::string_view bytes, const char16_t (&table)[128]) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    AppendUtf8(out, b < 0x80 ? b : table[b - 0x80]);
  }
  return out;
}

std::string ToCodePage(std::string_view utf8, const char16_t (&table)[128]) {
  std::map<char32_t, char> reverse;
  for (int k = 0; k < 128; ++k) reverse.emplace(table[k], static_cast<char>(0x80 + k));
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t c = NextCodePoint(utf8, i);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // The 0xFFFFFFFF of an invalid sequence is in neither table, so each byte skipped that way
      // also becomes '?'.
      auto it = reverse.find(c);
      out += it == reverse.end() ? '?' : it->second;
    }
  }
  return out;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) { return FromCodePage(bytes, kCp1252); }
std::string Utf8ToCp1252(std::string_view utf8) { return ToCodePage(utf8, kCp1252); }
std::string Cp437ToUtf8(std::string_view bytes) { return FromCodePage(bytes, kCp437); }
std::string Utf8ToCp437(std::string_view utf8) { return ToCodePage(utf8, kCp437); }

std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  // An odd last byte forms no unit and is dropped.
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t k) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                 (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
  };
  for (std::size_t k = 0; k < units; ++k) {
    const char16_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra step of k then passes over the low half, which would otherwise come out as U+FFFD.
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
      ++k;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::string StrFormatV(const char* format, va_list args) {
  char small[256];
  va_list copy;
  // Formatting uses up a va_list, so the first pass gets a copy and args stays fresh for the
  // second.
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  // n leaves out the closing NUL: 255 characters still fit, 256 go on to a buffer of 257.
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::vector<char> big(static_cast<std::size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), format, args);
  return std::string(big.data(), static_cast<std::size_t>(n));
}

std::string StrFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = StrFormatV(format, args);
  va_end(args);
  return s;
}

// Text ending in LF gives no extra empty line and empty text gives no lines, but empty lines in
// between are kept: "a\r\n\nb" gives "a", "" and "b".
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::size_t stop = end;
    // A CR belongs to the line end only before an LF; at the very end of the text it stays in the
    // line.
    if (stop > start && end < text.size() && text[stop - 1] == '\r') --stop;
    lines.emplace_back(text.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

std::string TrimSpaces(std::string_view text) {
  std::size_t b = 0, e = text.size();
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (b < e && space(text[b])) ++b;
  while (e > b && space(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

// Bytes from 0x80 up fall outside the range test, so multi-byte UTF-8 characters pass unchanged
// under every locale.
std::string ToLower(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string ToUpper(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// ------------------------------------------------------------ reader

namespace {
constexpr std::size_t kChunk = 64 * 1024;
}

bool TextFileReader::Open(const std::string& path) {
  Close();
  return file_.Open(path, File::modeRead | File::shareDenyNone);
}

// The text from pos_ on is still unread. Each turn returns a line, reports the end, or adds a
// chunk and searches again, so a line longer than 64 KB just takes several turns.
bool TextFileReader::ReadLine(std::string& line) {
  for (;;) {
    const std::size_t nl = buffer_.find('\n', pos_);
    if (nl != std::string::npos) {
      std::size_t stop = nl;
      if (stop > pos_ && buffer_[stop - 1] == '\r') --stop;
      line.assign(buffer_, pos_, stop - pos_);
      pos_ = nl + 1;
      return true;
    }
    if (eof_ || !file_.IsOpen()) {
      if (pos_ >= buffer_.size()) return false;
      // Without an LF, a trailing CR stays in this last line.
      line.assign(buffer_, pos_, std::string::npos);
      pos_ = buffer_.size();
      return true;
    }
    // Dropping the lines already returned limits the buffer to the unfinished line plus one chunk.
    buffer_.erase(0, pos_);
    pos_ = 0;
    const std::size_t old = buffer_.size();
    buffer_.resize(old + kChunk);
    std::uint32_t n = 0;
    try {
      n = file_.Read(buffer_.data() + old, static_cast<std::uint32_t>(kChunk));
    } catch (const FileException&) {
      // Counts as the end, so text read before the error is still returned.
      n = 0;
    }
    buffer_.resize(old + n);
    if (n == 0) eof_ = true;
  }
}

void TextFileReader::Close() {
  file_.Abort();
  buffer_.clear();
  pos_ = 0;
  eof_ = false;
}

// ------------------------------------------------------------ writer

TextFileWriter::TextFileWriter(std::string lineEnd) : lineEnd_(std::move(lineEnd)) {}

TextFileWriter::~TextFileWriter() = default;

// A writer can be reused: uncommitted text of an earlier file is dropped. After a failure file_ is
// null, so later text is discarded and Commit returns false.
bool TextFileWriter::Open(const std::string& path) {
  file_.reset();
  buffer_.clear();
  error_.clear();
  try {
    file_ = std::make_unique<FileReplacement>(path);
  } catch (const FileException& e) {
    error_ = e.what();
    return false;
  }
  return true;
}

void TextFileWriter::Write(std::string_view text) {
  buffer_.append(text);
  if (buffer_.size() >= kChunk) FlushBuffer();
}

void TextFileWriter::WriteLine(std::string_view text) {
  Write(text);
  Write(lineEnd_);
}

// Clears the buffer even when nothing was written, so text arriving after a failure cannot pile up
// in memory. The first error is kept, since later writes are skipped.
void TextFileWriter::FlushBuffer() {
  if (file_ && error_.empty()) {
    try {
      file_->Write(buffer_.data(), buffer_.size());
    } catch (const FileException& e) {
      error_ = e.what();
    }
  }
  buffer_.clear();
}

// Ends the use of the open file whatever the outcome, so a second call returns false until Open
// succeeds again. After a failed write the replacement is destroyed without being committed.
bool TextFileWriter::Commit() {
  if (!file_) return false;
  FlushBuffer();
  if (error_.empty()) {
    try {
      file_->Commit();
    } catch (const FileException& e) {
      error_ = e.what();
    }
  }
  file_.reset();
  return error_.empty();
}

// LC_CTYPE is left out because it holds the character set. LC_NUMERIC decides the decimal point
// that StrFormat prints. The setting applies to the whole process.
void KeepCLocaleTexts() {
  std::setlocale(LC_NUMERIC, "C");
  std::setlocale(LC_TIME, "C");
  std::setlocale(LC_MESSAGES, "C");
}

}  // namespace platform
