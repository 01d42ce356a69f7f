// Helpers shared by the files of the event-group dialog: hex edits made
// the same way on every group, and byte access to an event's match and
// mask bytes that reads 0 (and writes nowhere) past their end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>

#include "controls/CHexEdit.h"
#include "platform/ui/Dialog.h"

namespace recevent {

inline CHexEdit* HexEdit(platform::Dialog& d, std::uint32_t id, int mode, int limit) {
  auto* edit = new CHexEdit(&d);
  edit->mode = mode;
  edit->setMaxLength(limit);
  d.AddControl(id, edit);
  // A number is as wide as its digits; a byte pattern takes its line.
  if (limit <= 5) platform::FitEditToCharacters(*edit, limit);
  return edit;
}

// A byte pattern's edit shows a whole pattern of its length (hexadecimal
// digits, "X" and "?") and may grow with its line.
inline void FitPatternEdit(QLineEdit& edit) {
  const QFontMetrics metrics(edit.font());
  int glyph = 0;
  for (QChar c : QStringLiteral("0123456789ABCDEFX?")) glyph = std::max(glyph, metrics.horizontalAdvance(c));
  QStyleOptionFrame frame;
  frame.initFrom(&edit);
  const QSize text(glyph * edit.maxLength() + 8, metrics.height());
  edit.setMinimumWidth(edit.style()->sizeFromContents(QStyle::CT_LineEdit, &frame, text, &edit).width());
}

inline std::uint8_t& At(std::vector<std::uint8_t>& b, std::size_t i) {
  static std::uint8_t sink = 0;
  return i < b.size() ? b[i] : (sink = 0);
}

inline std::uint8_t Get(const std::vector<std::uint8_t>& b, std::size_t i) { return i < b.size() ? b[i] : 0; }

}  // namespace recevent
