// The report model: a report is a list of named tables that the trace
// documents fill with summary figures (traffic summary, error summary) and
// that the report frame shows, writes as one HTML page, prints and mails.
// A table has one caption row of column headings and a list of data rows of
// cells; a cell that counts trace events may carry an event finder through
// which the user steps to those events. Tables form a tree by parent id.
// Cells, rows, caption cells and caption rows and the finders are reference
// counted: whoever stores a pointer takes a reference and the last release
// deletes the object. The report owns its tables. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Types.h"

// The root of every reference-counted report object.
class CReportObject {
 public:
  CReportObject() = default;
  virtual ~CReportObject() = default;
  CReportObject(const CReportObject&) = delete;
  CReportObject& operator=(const CReportObject&) = delete;

  void AddRef() { ++refCount_; }
  // Deletes the object when the count drops from 1 to 0.
  void Release();
  std::int32_t GetRefCount() const { return refCount_; }

 private:
  std::int32_t refCount_ = 0;
};

// What a count cell steps through: the events behind it in the trace.
class CReportEventFinder : public CReportObject {
 public:
  virtual void Show() { ShowCurrent(); }
  // Brings the current number into [min, max], one wrap in either direction.
  virtual void Wrap(std::int32_t max, std::int32_t min);
  virtual void Next() = 0;
  virtual void Previous() = 0;
  virtual void GoTo(std::int32_t n) = 0;
  virtual void ShowCurrent() = 0;
  // The event last shown, as "Packet #1234"; empty when none.
  virtual std::string GetText() = 0;

  std::int32_t GetCurrentNumber() const { return current_; }
  void SetCurrentNumber(std::int32_t n) { current_ = n; }

 protected:
  std::int32_t current_ = 1;
};

class CReportCell;

class CReportCaptionCell : public CReportObject {
 public:
  enum SortMode : std::int32_t { kNoSort = 0, kAscending = 1, kDescending = 2 };
  enum Alignment : std::int32_t { kLeft = 0, kCentre = 1, kRight = 2 };

  CReportCaptionCell(std::string text, std::int32_t sortMode, std::int32_t alignment, std::int32_t bold)
      : text(std::move(text)), sortMode(sortMode), alignment(alignment), bold(bold) {}

  virtual std::string WriteHtml(bool first) const;
  // Three-way comparison of the sort keys of two data cells (-1, 0, 1).
  virtual int Compare(const CReportCell& a, const CReportCell& b) const;

  std::string text;
  std::int32_t sortMode = kNoSort;
  std::int32_t alignment = kLeft;
  std::int32_t bold = 0;
  std::int32_t naturalWidth = -1;  // pixels, or a per-mille share once measured
  std::int32_t minimumWidth = 0;
};

class CReportCaptionRow : public CReportObject {
 public:
  ~CReportCaptionRow() override;
  // Appends the cell (taking a reference); returns its column index.
  int AddCell(CReportCaptionCell* cell);
  void ResetWidths();
  std::string WriteHtml() const;
  int GetCount() const { return static_cast<int>(cells.size()); }
  CReportCaptionCell* GetAt(int i) const { return cells[static_cast<std::size_t>(i)]; }

  std::vector<CReportCaptionCell*> cells;
  std::int32_t sortColumn = 0;  // -1 none
};

class CReportCell : public CReportObject {
 public:
  // A text cell (count 0); the finder, when given, gets a reference.
  CReportCell(std::string text, std::int32_t sortKey, CReportEventFinder* finder, std::int32_t producerValue,
              std::string navigationCaption = {});
  // A count cell shown with "%ld": it keeps the finder only when the count
  // is not 0; a finder given with a count of 0 is deleted at once.
  CReportCell(std::int32_t count, CReportEventFinder* finder, std::int32_t producerValue,
              std::string navigationCaption = {});
  ~CReportCell() override;

  virtual std::string WriteHtml(std::int32_t alignment, bool first) const;
  // The same HTML appended to a page (no copy of its own).
  void AppendHtml(std::string& out, std::int32_t alignment, bool first) const;
  // The caption beside the event number: the producer's, or "of <count>".
  const std::string& GetNavigationCaption();

  std::string text;
  std::int32_t count = 0;
  std::string navigationCaption;
  CReportEventFinder* finder = nullptr;  // holds one reference
  std::int32_t sortKey = 0;
  std::int32_t rowHeading = 0;
  std::int32_t producerValue = 0;
};

class CReportRow : public CReportObject {
 public:
  ~CReportRow() override;
  // Appends the cell (taking a reference); it is a heading cell when the
  // row or the argument says so.
  void AddCell(CReportCell* cell, bool heading = false);
  std::string WriteHtml(const CReportCaptionRow* captionRow) const;
  void AppendHtml(std::string& out, const CReportCaptionRow* captionRow) const;
  int GetCount() const { return static_cast<int>(cells.size()); }
  CReportCell* GetAt(int i) const { return cells[static_cast<std::size_t>(i)]; }

  std::vector<CReportCell*> cells;
  std::int32_t heading = 0;
};

class CReportTable {
 public:
  static constexpr COLORREF kButtonFace = 0xF0F0F0;  // the system button-face colour

  // background -1: the button-face colour; no colour id.
  CReportTable(std::int32_t id, std::int32_t parentId, std::string name, std::int32_t iconIndex,
               COLORREF background, std::int32_t expanded);
  // The background follows the display options' colour group colorId.
  static CReportTable* WithColorId(std::int32_t id, std::int32_t parentId, std::string name, std::int32_t iconIndex,
                                   std::int32_t colorId, std::int32_t expanded);
  virtual ~CReportTable();
  CReportTable(const CReportTable&) = delete;
  CReportTable& operator=(const CReportTable&) = delete;

  void AddRow(CReportRow* row);
  // Stores the caption row (taking a reference; a previous one is released).
  void SetCaptionRow(CReportCaptionRow* row);
  // Releases the caption row and every row.
  void ClearRows();
  bool HasRows() const { return !rows.empty() || captionRow != nullptr; }
  // prefix + "." + name, or the name alone.
  std::string GetFullName() const;
  virtual std::string WriteHtml() const;
  void AppendHtml(std::string& out) const;

  std::int32_t id;
  std::int32_t parentId;
  std::string name;
  std::string pathPrefix;
  std::int32_t iconIndex;
  std::int32_t icon = 0;  // resource id of an icon the producer gives (0 none)
  CReportCaptionRow* captionRow = nullptr;
  std::vector<CReportRow*> rows;
  void* treeItem = nullptr;
  std::string emptyMessage;
  COLORREF background;
  std::int32_t colorId = -1;
  std::int32_t expanded;
};

class ReportEventView;

class CReport {
 public:
  // The icon bitmap of the report tree and how many images it holds.
  static constexpr int kIconBitmap = 14908;
  static constexpr int kBitmapImageCount = 10;

  CReport(std::string title, int reserve);
  virtual ~CReport();
  CReport(const CReport&) = delete;
  CReport& operator=(const CReport&) = delete;

  // Takes ownership; gives a table with an icon the next image index and
  // recomputes every path prefix. Returns the table's position.
  int AddTable(CReportTable* table);
  CReportTable* FindTable(std::int32_t id) const;
  void ReloadIcons(int bitmapId);
  // Tables by ascending id (unsigned comparison), stable.
  void SortById();
  const std::string& GetTitle() const { return title_; }
  void SetTitle(const std::string& text, bool customTitle);
  void SetHeaderText(const std::string& text) { header_ = text; }
  void SetFooterText(const std::string& text) { footer_ = text; }
  const std::vector<CReportTable*>& GetTables() const { return tables_; }
  int GetTableCount() const { return static_cast<int>(tables_.size()); }
  int GetTreeWidth() const { return treeWidth_; }
  // The images of the tree: the bitmap's, then one per table icon.
  int GetImageCount() const { return imageCount_; }
  int GetIconBitmap() const { return iconBitmap_; }

  // The whole page (kept in the report's HTML buffer).
  const std::string& WriteHtml();
  virtual std::string GetHtmlTitle() const;
  // Writes the page to path, or (empty path) to a new temporary file in the
  // private folder; the path written, or empty after a failure that was
  // reported (a partial file is removed).
  std::string SaveToTempFile(const std::string& path = {});

  // The trace view that the finders of new cells step (may be null).
  void SetEventView(ReportEventView* view) { eventView_ = view; }
  ReportEventView* GetEventView() const { return eventView_; }

 private:
  void RecomputePrefixes();

  std::string title_;
  int treeWidth_ = 225;
  int imageCount_ = 0;
  int iconBitmap_ = 0;
  std::string html_;
  std::string header_;
  std::string footer_;
  std::int32_t customTitle_ = 0;
  std::vector<CReportTable*> tables_;
  ReportEventView* eventView_ = nullptr;
};

// The rules of the report page's style sheet (the page carries them in
// comment marks, which a browser that reads them as HTML comments would
// skip; a viewer sets them as its document's style).
std::string ReportPageStyleRules();

// Escapes a text for an HTML page: & < > " '.
std::string HtmlEscape(const std::string& text);
// The escaped text appended to out.
void AppendHtmlEscaped(std::string& out, const std::string& text);

// The private folder of temporary report pages and mailed attachments
// (created with mode 0700; empty when it cannot be made).
std::string ReportTempFolder();
// Removes what earlier runs left in that folder (called at start-up).
void CleanReportTempFolder();
// A new file "Varnel…" with the extension in that folder, created with
// mkstemp (mode 0600); empty after a failure.
std::string MakeReportTempFile(const std::string& extension);
