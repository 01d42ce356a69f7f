// What a printed PDF file says: the text of each page as pdftotext
// (poppler-utils) reads it back, in the page's own layout, and the rows of
// a printed trace found in it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// One text per page; empty when the file cannot be read.
std::vector<std::string> PdfPageTexts(const std::string& path);

// A word as it lies on its page (points from the page's top left).
struct PdfWord {
  int page = 0;  // from 0
  std::string text;
  double left = 0, top = 0, right = 0, bottom = 0;
  double Height() const { return bottom - top; }
};
// Every word of every page; empty when the file cannot be read.
std::vector<PdfWord> PdfWords(const std::string& path);

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);
// The words of a text (split at white space).
std::vector<std::string> Words(const std::string& text);
// The text with each run of white space made one space, none at the ends.
std::string Squeezed(const std::string& text);

// The printed rows of a trace: each page's first line (its header) and each
// row's lines, from the line that starts with one of the row captions over
// a line that starts with the row's number, to the next row's.
struct PrintedRows {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
};
PrintedRows ReadPrintedRows(const std::vector<std::string>& pages, const std::vector<std::string>& rowCaptions);
// The cells of a row in the text form the views export, "Caption(Value)"
// each: caption and value, white space squeezed.
std::vector<std::pair<std::string, std::string>> TextRowCells(const std::string& row);
// Whether the words of text come in the lines, in order (others between).
bool HoldsWords(const std::vector<std::string>& lines, const std::string& text);

}  // namespace testsupport
