// A small child dialog to pick a font: a face list, bold and italic
// buttons, a sample text and (template 1025 only) a size list. The owner
// places it over a placeholder control and reads its font description after
// the user has edited it. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QFont>

#include "controls/CFontCache.h"
#include "platform/ui/Dialog.h"

// A raster font's size entry from its cell height minus internal leading in
// twentieths of a point t: "%ld" of (t + 5) / 20 when (t + 5) / 10 is even,
// else "%.1f" of ((t + 5) / 10) / 2.
std::string RasterSizeText(long twentieths);
// t of a raster font: (cell height - internal leading) x 1440 / pixels per
// inch.
long RasterTwentieths(int cellHeight, int internalLeading, int pixelsPerInch);

class CFontChooserCtrl : public platform::Dialog {
 public:
  static constexpr std::uint32_t kTemplateWithSizes = 1025, kTemplateWithoutSizes = 264;
  static constexpr std::uint32_t kFaceList = 1403, kBold = 1404, kItalic = 1405, kSample = 1406, kSizeList = 1407;
  static constexpr int kLargestSize = 72;

  explicit CFontChooserCtrl(std::uint32_t templateId = kTemplateWithSizes, QWidget* parent = nullptr);

  void SetFont(const std::string& sample, const std::string& face, bool bold, bool italic, int height);
  // Creates the chooser from its template as a child of the parent over
  // the placeholder control and shows it; false when the placeholder is
  // missing.
  static CFontChooserCtrl* CreateOverPlaceholder(std::uint32_t templateId, platform::Dialog* parent,
                                                 std::uint32_t placeholderId);
  bool OnInitDialog() override;

  const LogFont& Font() const { return logFont_; }
  bool HasSizeList() const { return GetDlgItem(kSizeList) != nullptr; }
  // The face list's entries and the size list's texts.
  std::vector<std::string> Faces() const;
  std::vector<std::string> Sizes() const;
  void SelectFace(const std::string& face);
  void SelectSize(const std::string& size);
  int pixelsPerInch = 96;
  bool trueTypeOnly = false;
  // Called after each change the user makes (face, size, bold, italic); the
  // page that holds the chooser marks itself modified.
  std::function<void()> onChanged;

 private:
  void LoadControls();
  void ApplyControls();
  void RefillSizes();
  LogFont logFont_;
  std::string sample_;
  QFont sampleFont_;
};
