// The channel tag of a row (kind 102): the channel's letter on the channel's
// colour. User-interface thread.
#pragma once

#include <string>

#include "traceview/CUniformCell.h"

class CChannelCell : public CCaptionOnlyCell {
 public:
  CChannelCell(CTraceLine* row, char character, const std::string& description);

  void BuildContextMenu(QMenu& menu) override;
  // "Ch" and the channel letter.
  void GetCaption(std::string& out) override { out = "Ch"; }
  void GetValueText(std::string& out) override { out = captionText_; }
};
