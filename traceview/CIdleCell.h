// The idle time between an item and the next one (kind 110): as a time, or
// in bit times, by the display options' idle mode; out-of-range values carry
// the warning colour. User-interface thread.
#pragma once

#include <string>

#include "traceview/CCell.h"

class CIdleCell : public CCell {
 public:
  // Times in nanoseconds: from this item's start to the next one's, the
  // item's duration and one bit time. An empty caption reads "Idle"; a
  // non-empty description replaces the computed one; forceTime shows the
  // time form whatever the idle mode.
  CIdleCell(CTraceLine* row, double nextStart, double duration, double bitTime, const std::string& unitName,
            const std::string& caption, const std::string& descriptionOverride, bool forceTime);

  // The idle cell has no caption format items.
  void AppendCaptionFormatMenu(QMenu&) override {}

  double GetIdle() const { return idle_; }

 private:
  double idle_ = 0.0;
};
