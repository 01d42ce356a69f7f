/*
 * Builds a report out of tables, rows and cells, renders it as one HTML page and saves that page.
 * Finders, cells and rows are reference counted: whoever adds one takes a reference and gives it
 * back in its destructor, while the report owns its tables and deletes them outright. Rendering
 * runs from the report down through tables and rows to the cells, appending to one string, and the
 * caption row supplies the alignment of the columns. The page goes either to a path the user chose
 * or to a new file in a private temporary folder, which can be emptied by file name prefix.
 */
#include "documents/CReport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"

namespace {

// The page's fixed style sheet, one line.
constexpr const char* kStyleSheet =
    "<html><style><!--"
    "tr            { font-family:\"Arial\"; font-size:x-small; background-color:white; }"
    ".caption      { color:green; font-weight:bold; border-bottom:1px solid silver; border-top:1px solid silver; }"
    ".cell         { color:blue; }"
    "td            { font-family:\"Arial\";font-size:x-small; background-color:white; text-align:right; "
    "border-bottom:1px solid silver; border-right:1px solid silver; }"
    ".caption      { text-align:center; }"
    ".celltextc    { text-align:center;  }"
    ".celltextl    { text-align:left;  }"
    ".cellnumeric  { text-align:right; }"
    "--></style>";

constexpr const char* kLeftBorder = " style=\"border-left:1px solid silver;\" ";
constexpr const char* kHeadingStyle = " style=\"border-top:1px solid blue; font-weight:bold;\" ";
// CleanReportTempFolder finds old pages by this prefix, so the files made by MakeReportTempFile
// must keep starting with it.
constexpr const char* kTempPrefix = "Varnel";

}  // namespace

// ---- reference counting -------------------------------------------------------------

void CReportObject::Release() {
  // The last release deletes the object, so counted objects must come from new and must not be
  // touched after the caller's own reference is given back.
  if (--refCount_ == 0) delete this;
}

// Brings current_ back into min to max, both included: with 0 to 9, 10 becomes 0 and -1 becomes 9.
// The remainder takes the sign of the dividend in C++, so values far below min need the extra
// step: -25 leaves -5 and ends at 5. An empty range changes nothing, and 64-bit arithmetic avoids
// overflow.
void CReportEventFinder::Wrap(std::int32_t max, std::int32_t min) {
  const std::int64_t n = static_cast<std::int64_t>(max) - min + 1;
  if (n <= 0) return;
  std::int64_t v = (static_cast<std::int64_t>(current_) - min + n) % n;
  if (v < 0) v += n;
  current_ = static_cast<std::int32_t>(min + v);
}

// ---- caption cells and rows ---------------------------------------------------------

std::string CReportCaptionCell::WriteHtml(bool first) const {
  std::string out = "<td class=caption";
  if (first) out += kLeftBorder;
  out += ">&nbsp;&nbsp;" + HtmlEscape(text) + "&nbsp;&nbsp;</td>\r\n";
  return out;
}

// Orders by the sort key and not by the text, so a count of 9 comes before 10. Comparing instead
// of subtracting avoids overflow for keys of opposite sign.
int CReportCaptionCell::Compare(const CReportCell& a, const CReportCell& b) const {
  return a.sortKey < b.sortKey ? -1 : (a.sortKey > b.sortKey ? 1 : 0);
}

CReportCaptionRow::~CReportCaptionRow() {
  for (CReportCaptionCell* cell : cells) cell->Release();
}

// Takes a reference of its own and returns the column index, which is also the index of the row
// cells that follow this caption's alignment.
int CReportCaptionRow::AddCell(CReportCaptionCell* cell) {
  const int index = GetCount();
  cell->AddRef();
  cells.push_back(cell);
  return index;
}

void CReportCaptionRow::ResetWidths() {
  for (CReportCaptionCell* cell : cells) {
    cell->naturalWidth = -1;
    cell->minimumWidth = 0;
  }
}

std::string CReportCaptionRow::WriteHtml() const {
  std::string out = "<tr class=caption>";
  for (std::size_t i = 0; i < cells.size(); ++i) out += cells[i]->WriteHtml(i == 0);
  out += "</tr>\r\n";
  return out;
}

// ---- cells and rows -------------------------------------------------------------------

CReportCell::CReportCell(std::string text, std::int32_t sortKey, CReportEventFinder* finder,
                         std::int32_t producerValue, std::string navigationCaption)
    : text(std::move(text)),
      navigationCaption(std::move(navigationCaption)),
      finder(finder),
      sortKey(sortKey),
      producerValue(producerValue) {
  if (finder != nullptr) finder->AddRef();
}

CReportCell::CReportCell(std::int32_t count, CReportEventFinder* finder, std::int32_t producerValue,
                         std::string navigationCaption)
    : text(platform::StrFormat("%ld", static_cast<long>(count))),
      count(count),
      navigationCaption(std::move(navigationCaption)),
      sortKey(count),
      producerValue(producerValue) {
  // The count decides what happens to the finder. A nonzero count keeps it with a reference; a
  // count of 0 leaves the cell without one and deletes a finder that has no references. A caller
  // that wants to go on using the finder must therefore hold a reference before making the cell.
  if (finder == nullptr) return;
  if (count != 0) {
    // The parameter hides the member of the same name, hence the explicit this.
    this->finder = finder;
    finder->AddRef();
  } else if (finder->GetRefCount() == 0) {
    delete finder;  // nobody else holds it: a count of 0 has nothing to find
  }
}

CReportCell::~CReportCell() {
  if (finder != nullptr) finder->Release();
}

const std::string& CReportCell::GetNavigationCaption() {
  // Built at the first call and then kept, so a later change of count does not show: a count of 12
  // gives "of 12".
  if (navigationCaption.empty()) navigationCaption = platform::StrFormat("of %ld", static_cast<long>(count));
  return navigationCaption;
}

std::string CReportCell::WriteHtml(std::int32_t alignment, bool first) const {
  std::string out;
  AppendHtml(out, alignment, first);
  return out;
}

void CReportCell::AppendHtml(std::string& out, std::int32_t alignment, bool first) const {
  // Right alignment needs no class because the style sheet already aligns td to the right; unknown
  // values are centred.
  switch (alignment) {
    case CReportCaptionCell::kLeft:
      out += "<td class=celltextl";
      break;
    case CReportCaptionCell::kRight:
      out += "<td";
      break;
    default:
      out += "<td class=celltextc";
      break;
  }
  // The style sheet draws only right and bottom borders, so the first cell has to close the table
  // on its left side.
  if (first) out += kLeftBorder;
  if (rowHeading != 0 && !text.empty()) out += kHeadingStyle;
  out += ">&nbsp;&nbsp;";
  AppendHtmlEscaped(out, text);
  out += "&nbsp;&nbsp;</td>\r\n";
}

CReportRow::~CReportRow() {
  for (CReportCell* cell : cells) cell->Release();
}

void CReportRow::AddCell(CReportCell* cell, bool headingCell) {
  cell->AddRef();
  // The heading mark is fixed at this moment, so the row's own heading flag must be set before its
  // cells are added.
  cell->rowHeading = (heading != 0 || headingCell) ? 1 : 0;
  cells.push_back(cell);
}

std::string CReportRow::WriteHtml(const CReportCaptionRow* captionRow) const {
  std::string out;
  AppendHtml(out, captionRow);
  return out;
}

void CReportRow::AppendHtml(std::string& out, const CReportCaptionRow* captionRow) const {
  out += "<tr class=cell>";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // Cells beyond the last caption, and the cells of a table without a caption row, are centred.
    const std::int32_t alignment = captionRow != nullptr && static_cast<int>(i) < captionRow->GetCount()
                                       ? captionRow->GetAt(static_cast<int>(i))->alignment
                                       : CReportCaptionCell::kCentre;
    cells[i]->AppendHtml(out, alignment, i == 0);
  }
  out += "</tr>\r\n";
}

// ---- tables ---------------------------------------------------------------------------

CReportTable::CReportTable(std::int32_t id, std::int32_t parentId, std::string name, std::int32_t iconIndex,
                           COLORREF background, std::int32_t expanded)
    : id(id),
      parentId(parentId),
      name(std::move(name)),
      iconIndex(iconIndex),
      background(background == static_cast<COLORREF>(-1) ? kButtonFace : background),
      expanded(expanded) {}

// Returns a new table that belongs to the caller until AddTable hands it to a report. The
// background stays at the button colour and the id is kept beside it.
CReportTable* CReportTable::WithColorId(std::int32_t id, std::int32_t parentId, std::string name,
                                        std::int32_t iconIndex, std::int32_t colorId, std::int32_t expanded) {
  auto* table = new CReportTable(id, parentId, std::move(name), iconIndex, kButtonFace, expanded);
  table->colorId = colorId;
  return table;
}

CReportTable::~CReportTable() { ClearRows(); }

void CReportTable::AddRow(CReportRow* row) {
  row->AddRef();
  rows.push_back(row);
}

void CReportTable::SetCaptionRow(CReportCaptionRow* row) {
  // The new row is referenced before the old one is released. In the other order, setting the same
  // row again could delete it while it is still needed. Null just removes the caption row.
  if (row != nullptr) row->AddRef();
  if (captionRow != nullptr) captionRow->Release();
  captionRow = row;
}

void CReportTable::ClearRows() {
  if (captionRow != nullptr) captionRow->Release();
  captionRow = nullptr;
  for (CReportRow* row : rows) row->Release();
  rows.clear();
}

std::string CReportTable::GetFullName() const { return pathPrefix.empty() ? name : pathPrefix + "." + name; }

std::string CReportTable::WriteHtml() const {
  std::string out;
  AppendHtml(out);
  return out;
}

void CReportTable::AppendHtml(std::string& out) const {
  out += "<p style='font-weight:bold;'>";
  AppendHtmlEscaped(out, GetFullName());
  out += "<table cellspacing=0 cellpadding=1 border=0 bgcolor=gray>";
  if (captionRow != nullptr) out += captionRow->WriteHtml();
  for (const CReportRow* row : rows) row->AppendHtml(out, captionRow);
  out += "</table>\r\n";
}

// ---- the report -------------------------------------------------------------------------

CReport::CReport(std::string title, int reserve) : title_(std::move(title)) {
  if (reserve > 0) html_.reserve(static_cast<std::size_t>(reserve));
}

CReport::~CReport() {
  // Tables are not counted, so pointers to them end with the report.
  for (CReportTable* table : tables_) delete table;
  tables_.clear();
}

int CReport::AddTable(CReportTable* table) {
  // An icon gets the next image number only when a bitmap is already loaded; otherwise ReloadIcons
  // numbers it later.
  if (table->icon != 0 && iconBitmap_ != 0) table->iconIndex = imageCount_++;
  tables_.push_back(table);
  // The new table may be the parent of tables added earlier, so the prefixes of the whole list are
  // built again.
  RecomputePrefixes();
  // The index holds until SortById reorders the tables; after that, FindTable by id is the way to
  // reach one.
  return static_cast<int>(tables_.size()) - 1;
}

CReportTable* CReport::FindTable(std::int32_t id) const {
  for (CReportTable* table : tables_) {
    if (table->id == id) return table;
  }
  return nullptr;
}

void CReport::ReloadIcons(int bitmapId) {
  iconBitmap_ = bitmapId;
  // Icon images are numbered after those of the bitmap itself, in table order, so the numbering
  // starts over whenever the bitmap changes.
  imageCount_ = kBitmapImageCount;
  for (CReportTable* table : tables_) {
    if (table->icon != 0) table->iconIndex = imageCount_++;
  }
}

void CReport::SortById() {
  std::stable_sort(tables_.begin(), tables_.end(), [](const CReportTable* a, const CReportTable* b) {
    // Ids compare as unsigned, so an id of -1 sorts last; tables with equal ids keep their order.
    return static_cast<std::uint32_t>(a->id) < static_cast<std::uint32_t>(b->id);
  });
}

void CReport::SetTitle(const std::string& text, bool customTitle) {
  title_ = text;
  customTitle_ = customTitle ? 1 : 0;
}

// Builds the dotted path that GetFullName puts before the name. A parent at the top level (parent
// id 0) adds nothing: with All at the top, Bus below it and Errors below Bus, Bus gets no prefix
// and Errors becomes Bus.Errors.
void CReport::RecomputePrefixes() {
  for (CReportTable* table : tables_) table->pathPrefix.clear();
  // A table's prefix needs its parent's first; a cycle of parents is cut
  // by the depth limit (every table is visited at most once per chain).
  std::vector<int> state(tables_.size(), 0);  // 0 not done, 1 in progress, 2 done
  auto indexOf = [this](const CReportTable* t) {
    return static_cast<std::size_t>(std::find(tables_.begin(), tables_.end(), t) - tables_.begin());
  };
  auto parentOf = [this](const CReportTable* t) -> CReportTable* {
    for (CReportTable* p : tables_) {
      // A table that names itself as parent does not match itself; with duplicate ids the first
      // other table wins.
      if (p != t && p->id == t->parentId) return p;
    }
    return nullptr;
  };
  // A lambda cannot name itself, so it is passed in as self for the recursion.
  auto compute = [&](auto&& self, CReportTable* t) -> void {
    const std::size_t i = indexOf(t);
    // This test is what ends a cycle: a table met again while in progress returns at once and
    // contributes the prefix it has so far.
    if (state[i] != 0) return;
    state[i] = 1;
    CReportTable* p = parentOf(t);
    if (p != nullptr && p->parentId != 0) {
      self(self, p);
      t->pathPrefix = p->pathPrefix.empty() ? p->name : p->pathPrefix + "." + p->name;
    }
    state[i] = 2;
  };
  for (CReportTable* table : tables_) compute(compute, table);
}

std::string CReport::GetHtmlTitle() const {
  if (customTitle_ != 0) return title_;
  return "Traffic summary for trace file '" + title_ + "'";
}

// Returns the member string, so the reference shows new content after the next call and ends with
// the report. The title, header, footer and table texts are escaped on the way in.
const std::string& CReport::WriteHtml() {
  html_.clear();
  // Room for the whole page at once: a large page grows in one step.
  std::size_t estimate = 4096 + header_.size() + footer_.size();
  for (const CReportTable* table : tables_) {
    // The estimate affects only how much is reserved, not the result: a row of 5 cells counts 24 +
    // 320 = 344 bytes.
    for (const CReportRow* row : table->rows) estimate += 24 + 64 * row->cells.size();
  }
  html_.reserve(estimate);
  // The style sheet text already opens the html element, so it has to come first.
  html_ += kStyleSheet;
  html_ += "<head><meta charset=\"utf-8\"><title>" + HtmlEscape(GetHtmlTitle()) + "</title></head>";
  html_ += "<body>\r\n";
  html_ += "<p>" + HtmlEscape(header_) + "</p>";
  for (const CReportTable* table : tables_) table->AppendHtml(html_);
  html_ += "<p>" + HtmlEscape(footer_) + "</p>";
  html_ += "</body></html>";
  return html_;
}

// Returns the path written, or an empty string after a message box when something failed. An empty
// path asks for a new temporary file, which is left for the caller or the later cleanup to delete.
std::string CReport::SaveToTempFile(const std::string& path) {
  if (!path.empty()) {
    // A page saved under the user's name replaces the old file only once
    // it is complete: a failed write or a kill leaves the old page.
    std::unique_ptr<platform::FileReplacement> file;
    // Creating and writing are tried separately so that each failure gets its own message.
    try {
      file = std::make_unique<platform::FileReplacement>(path);
    } catch (const platform::FileException&) {
      platform::MessageBox("Unable to create temporary file", platform::MB_OK | platform::MB_ICONERROR);
      return {};
    }
    try {
      file->Write(WriteHtml());
      file->Commit();
    } catch (const platform::FileException&) {
      platform::MessageBox("Unable to save report", platform::MB_OK | platform::MB_ICONERROR);
      return {};
    }
    return path;
  }
  const std::string target = MakeReportTempFile(".html");
  if (target.empty()) {
    platform::MessageBox("Unable to create temporary file", platform::MB_OK | platform::MB_ICONERROR);
    return {};
  }
  // MakeReportTempFile has already created the file, so there is no O_CREAT: if it has vanished,
  // the open fails. O_NOFOLLOW also makes the open fail when the name has become a symbolic link.
  const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    ::unlink(target.c_str());
    platform::MessageBox("Unable to create temporary file", platform::MB_OK | platform::MB_ICONERROR);
    return {};
  }
  const std::string& text = WriteHtml();
  bool ok = true;
  std::size_t done = 0;
  // One write call may take only part of the text, so the loop goes on from what was done. An
  // interrupted call is repeated, and a result of 0 counts as failure, which prevents an endless
  // loop.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a write error only at close, so a failed close discards the page too.
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(target.c_str());  // no partial page stays behind
    platform::MessageBox("Unable to save report", platform::MB_OK | platform::MB_ICONERROR);
    return {};
  }
  return target;
}

// ---- helpers ------------------------------------------------------------------------------

std::string ReportPageStyleRules() {
  std::string rules = kStyleSheet;
  // Both texts must match the two ends of kStyleSheet exactly; an end that does not match stays in
  // the result.
  const std::string open = "<html><style><!--", close = "--></style>";
  if (rules.rfind(open, 0) == 0) rules.erase(0, open.size());
  if (rules.size() >= close.size() && rules.compare(rules.size() - close.size(), close.size(), close) == 0)
    rules.erase(rules.size() - close.size());
  return rules;
}

std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  AppendHtmlEscaped(out, text);
  return out;
}

void AppendHtmlEscaped(std::string& out, const std::string& text) {
  // Runs without a character to escape go in whole.
  std::size_t from = 0;
  while (from < text.size()) {
    // The set searched here and the cases below belong together: a character added only here would
    // come out as an apostrophe through the default case.
    const std::size_t at = text.find_first_of("&<>\"'", from);
    const std::size_t end = at == std::string::npos ? text.size() : at;
    out.append(text, from, end - from);
    if (at == std::string::npos) break;
    switch (text[at]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += "&#39;"; break;
    }
    from = at + 1;
  }
}

// Returns the folder with a closing slash, or an empty string when it cannot be used, which
// callers take as failure.
std::string ReportTempFolder() {
  const std::string runtime = platform::RuntimeFolder();
  if (runtime.empty()) return {};
  std::string folder = runtime + "reports";
  // EEXIST is the usual case after the first run; what exists under the name is then checked
  // below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  // Only a real folder of ours, never a link someone planted.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
  // A folder left with access for group or others is narrowed to the owner.
  if ((st.st_mode & 0077) != 0) ::chmod(folder.c_str(), 0700);
  return folder + "/";
}

// Removes entries by prefix alone, so it also deletes pages that are still in use; other files in
// the folder stay.
void CleanReportTempFolder() {
  const std::string folder = ReportTempFolder();
  if (folder.empty()) return;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, kTempPrefix, std::strlen(kTempPrefix)) == 0) {
      ::unlink((folder + entry->d_name).c_str());
    }
  }
  ::closedir(dir);
}

std::string MakeReportTempFile(const std::string& extension) {
  const std::string folder = ReportTempFolder();
  if (folder.empty()) return {};
  std::string name = folder + kTempPrefix + "XXXXXX" + extension;
  // mkstemps writes the final name over the six X characters, so it needs a writable,
  // null-terminated copy. It also needs the extension's length to find them: for ".html" that is
  // 5.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = ::mkstemps(buffer.data(), static_cast<int>(extension.size()));
  if (fd < 0) return {};
  ::close(fd);
  return std::string(buffer.data());
}
