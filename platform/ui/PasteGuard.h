// The program's several-line edits paste through this guard. Qt's own
// paste into a QPlainTextEdit or QTextEdit reads the first of the
// clipboard's formats without looking whether there is one; on X, where
// nobody owns the clipboard (a copy of nothing, a program that ended), the
// list is empty and Ctrl+V ends the program. Such a paste (and such a drop)
// inserts nothing here. User-interface thread.
#pragma once

#include <QMimeData>

namespace platform {

// Whether pasted or dropped data holds anything to insert.
inline bool HoldsPasteData(const QMimeData* source) { return source != nullptr && !source->formats().isEmpty(); }

template <class Edit>
class PasteGuarded : public Edit {
 public:
  using Edit::Edit;

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override {
    return HoldsPasteData(source) && Edit::canInsertFromMimeData(source);
  }
  void insertFromMimeData(const QMimeData* source) override {
    if (HoldsPasteData(source)) Edit::insertFromMimeData(source);
  }
};

}  // namespace platform
