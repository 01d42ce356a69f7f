// The source of the document's "Export data" (dialog 228): the range and
// output choice that the export dialog edits, and what the source tells
// the dialog (screen buffer size, largest size, its settings panel). The
// trace views create the source; the document's export writer reads it.
// User-interface thread.
#pragma once

#include <cstdint>

#include "trace/LevelItemId.h"

class QWidget;

class CExportDataSource {
 public:
  virtual ~CExportDataSource() = default;
  // Bytes needed to show the data on the screen.
  virtual std::int32_t GetScreenBufferSize() const = 0;
  // The largest amount, in KB, that the source can deliver.
  virtual std::int32_t GetLargestSizeKb() const = 0;
  // The panel placed in the dialog's "Data source" box (owned by owner);
  // null when the source has no settings.
  virtual QWidget* CreateSettingsPanel(QWidget* owner) { return nullptr; }
  // Takes the panel's settings (the dialog's OK).
  virtual void ApplySettings() {}

  LevelItemId from = kNoItem;
  LevelItemId to = kNoItem;
  std::int32_t binary = 0;     // 1 binary output, 0 text
  std::int32_t toScreen = 0;   // 1: shown instead of written to a file
  std::int32_t sizeLimit = 0;  // 1: size limits the amount
  std::int32_t size = 0;       // the limit in KB
};
