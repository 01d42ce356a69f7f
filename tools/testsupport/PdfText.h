// What a printed PDF file says: the text of each page as pdftotext
// (poppler-utils) reads it back, in the page's own layout.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// One text per page; empty when the file cannot be read.
std::vector<std::string> PdfPageTexts(const std::string& path);

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace testsupport
