// Text helpers: code-page conversion at file boundaries (strings are UTF-8
// inside), printf-style formatting, and readers and writers of text files
// with the line ends a format asks for. Any thread.
#pragma once

#include <cstdarg>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/File.h"

namespace platform {

// Windows-1252 (the 8-bit code page of stored texts) <-> UTF-8. Characters
// that the code page lacks become '?'.
std::string Cp1252ToUtf8(std::string_view bytes);
std::string Utf8ToCp1252(std::string_view utf8);
// Code page 437 (text in the unit's and older files' blocks) <-> UTF-8.
std::string Cp437ToUtf8(std::string_view bytes);
std::string Utf8ToCp437(std::string_view utf8);
// UTF-16 little-endian bytes (wide text of older stored strings) -> UTF-8;
// unpaired surrogates become U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes);

// printf-style formatting into a std::string ("%2X.%02X", "%d", "%s" ...).
std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string StrFormatV(const char* format, va_list args);

// Called once the toolkit has taken the C library's locale from the
// environment (Qt does when its application object is made): numbers,
// dates and the system's words go back to their C form, so that what the
// programs show, write and read ("2.500 ms", a typed "2.5", "No such file
// or directory") is the same under every locale, as on the platform the
// programs come from and as in the tools that make no application object.
// The character set stays the user's. The user-interface thread, before
// any other thread starts.
void KeepCLocaleTexts();

// Splits text into lines at LF or CR LF (a last line without an end counts).
std::vector<std::string> SplitLines(std::string_view text);
std::string TrimSpaces(std::string_view text);
std::string ToLower(std::string_view text);   // ASCII only
std::string ToUpper(std::string_view text);   // ASCII only
bool EqualsNoCase(std::string_view a, std::string_view b);  // ASCII only

// Reads a text file line by line, accepting LF and CR LF. Lines hold the
// file's bytes (convert stored code pages with the functions above).
class TextFileReader {
 public:
  bool Open(const std::string& path);  // false when it cannot be opened
  bool ReadLine(std::string& line);  // false at the end (read errors end it too)
  void Close();

 private:
  File file_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool eof_ = false;
};

// Writes text with the line end the format gives ("\r\n" or "\n"),
// through a FileReplacement: the target changes at Commit, and only when
// every write and the flush succeeded.
class TextFileWriter {
 public:
  explicit TextFileWriter(std::string lineEnd = "\r\n");
  ~TextFileWriter();
  bool Open(const std::string& path);     // false when the target is refused or the folder cannot take the file
  void Write(std::string_view text);      // as is
  void WriteLine(std::string_view text);  // text + line end
  bool Commit();                          // false when the file could not be written
  // Why Open or Commit failed (the file error's text), empty when neither did.
  const std::string& Error() const { return error_; }

 private:
  void FlushBuffer();
  std::string lineEnd_;
  std::string buffer_;
  std::unique_ptr<FileReplacement> file_;
  std::string error_;
};

}  // namespace platform
