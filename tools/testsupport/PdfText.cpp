/*
 * Runs pdftotext through the shell and parses what it prints, either into page texts or into words
 * with their boxes. Page texts can then be grouped into printed rows, with white space squeezed
 * first so that column spacing does not affect the comparison. A failed run gives empty text and
 * therefore empty results, not an error. No state is kept between calls.
 */
#include "tools/testsupport/PdfText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace testsupport {

namespace {

// What pdftotext writes with the option given; empty when it failed.
std::string PdfToText(const std::string& option, const std::string& path) {
  // Single quotes keep the shell from interpreting the path. A quote inside it closes the string,
  // adds an escaped quote and opens it again.
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  const std::string command = "pdftotext " + option + " " + quoted + " - 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  // The exit status comes only after reading has ended, so text from a failed run is thrown away
  // even if some arrived.
  if (::pclose(pipe) != 0) return {};
  return text;
}

double Attribute(const std::string& tag, const std::string& name) {
  const std::size_t at = tag.find(name + "=\"");
  return at == std::string::npos ? 0.0 : std::strtod(tag.c_str() + at + name.size() + 2, nullptr);
}

}  // namespace

std::vector<std::string> PdfPageTexts(const std::string& path) {
  const std::string text = PdfToText("-layout", path);
  // Each page ends with a form feed.
  std::vector<std::string> pages;
  // Text after the last form feed is dropped: two pages that each end in one give two entries,
  // without an empty third.
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\f', start)) != std::string::npos; start = end + 1)
    pages.push_back(text.substr(start, end - start));
  return pages;
}

std::vector<PdfWord> PdfWords(const std::string& path) {
  const std::string html = PdfToText("-bbox", path);
  std::vector<PdfWord> words;
  // The first page tag raises this to 0, and words take the number of the latest page tag before
  // them.
  int page = -1;
  for (std::size_t at = 0; (at = html.find('<', at)) != std::string::npos;) {
    const std::size_t end = html.find('>', at);
    if (end == std::string::npos) break;
    const std::string tag = html.substr(at, end - at);
    if (tag.rfind("<page ", 0) == 0) {
      ++page;
    } else if (tag.rfind("<word ", 0) == 0) {
      const std::size_t close = html.find("</word>", end);
      if (close == std::string::npos) break;
      words.push_back({page, html.substr(end + 1, close - end - 1), Attribute(tag, "xMin"), Attribute(tag, "yMin"),
                       Attribute(tag, "xMax"), Attribute(tag, "yMax")});
    }
    at = end + 1;
  }
  return words;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string Squeezed(const std::string& text) {
  std::string out;
  for (const std::string& w : Words(text)) out += (out.empty() ? "" : " ") + w;
  return out;
}

PrintedRows ReadPrintedRows(const std::vector<std::string>& pages, const std::vector<std::string>& rowCaptions) {
  PrintedRows printed;
  for (const std::string& page : pages) {
    const std::vector<std::string> lines = Lines(page);
    bool header = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string line = Squeezed(lines[i]);
      if (line.empty()) continue;
      if (header) {
        printed.headers.push_back(line);
        header = false;
        continue;
      }
      // The next line is looked at unsqueezed and unskipped, so a blank line or the page's end
      // below a caption means no row starts there. With the caption "Time", "Time 10" over "17
      // Read" starts a row, but over "Read 17" it does not.
      const std::vector<std::string> next = i + 1 < lines.size() ? Words(lines[i + 1]) : std::vector<std::string>{};
      const bool starts = !next.empty() && next[0].find_first_not_of("0123456789") == std::string::npos &&
                          std::any_of(rowCaptions.begin(), rowCaptions.end(),
                                      [&](const std::string& c) { return line.rfind(c + " ", 0) == 0 || line == c; });
      if (starts) printed.rows.emplace_back();
      // Lines before the first row are dropped. A row may run on to the next page, because the
      // last row stays open while that page's header is taken out.
      if (!printed.rows.empty()) printed.rows.back().push_back(line);
    }
  }
  return printed;
}

// A value ends at the first closing parenthesis. "Addr(1F)-BAD Data( 2 )" gives Addr with 1F and
// Data with 2.
std::vector<std::pair<std::string, std::string>> TextRowCells(const std::string& row) {
  std::vector<std::pair<std::string, std::string>> cells;
  std::size_t p = 0;
  for (std::size_t open; (open = row.find('(', p)) != std::string::npos;) {
    const std::size_t close = row.find(')', open);
    if (close == std::string::npos) break;
    cells.emplace_back(Squeezed(row.substr(p, open - p)), Squeezed(row.substr(open + 1, close - open - 1)));
    p = close + 1;
    if (row.compare(p, 4, "-BAD") == 0) p += 4;  // a cell marked in error
  }
  return cells;
}

bool HoldsWords(const std::vector<std::string>& lines, const std::string& text) {
  std::vector<std::string> words;
  for (const std::string& line : lines)
    for (const std::string& w : Words(line)) words.push_back(w);
  // The position only moves forward, so a word repeated in the text must occur that often in the
  // lines. An empty text is always found.
  std::size_t at = 0;
  for (const std::string& w : Words(text)) {
    while (at < words.size() && words[at] != w) ++at;
    if (at == words.size()) return false;
    ++at;
  }
  return true;
}

}  // namespace testsupport
