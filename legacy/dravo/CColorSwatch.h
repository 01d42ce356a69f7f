// The colour swatch of the older program's colour page: a static control
// painted in its colour; a click opens the colour chooser. Red is reserved
// for invalid data and is refused with a message. User-interface thread.
#pragma once

#include <functional>
#include <vector>

#include <QWidget>

#include "platform/core/Types.h"

namespace legacy {

class CColorSwatch : public QWidget {
  Q_OBJECT

 public:
  explicit CColorSwatch(const QString& caption, QWidget* parent = nullptr);
  void SetColor(COLORREF color);
  COLORREF GetColor() const { return color_; }
  void SetEditable(bool editable) { editable_ = editable; }
  bool IsEditable() const { return editable_; }
  // The colour of the caption: black on light colours, white on dark ones.
  COLORREF TextColor() const;
  // What a click does (also called by tests).
  void OnClicked();
  // Called when the user chose a new colour (the page marks itself modified).
  std::function<void()> onChanged;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QString caption_;
  COLORREF color_ = 0xFFFFFF;
  bool editable_ = true;
};

}  // namespace legacy

namespace legacy {

// The base of a page of colour swatches: one swatch per entry of a colour
// table (the display options' field colours).
class CColorSwatchSet {
 public:
  virtual ~CColorSwatchSet() = default;
  // Every swatch takes the colour of its table entry.
  virtual void RefreshSwatches();
  // The colour table (count entries) and its swatches, one per entry.
  void AttachSwatches(const COLORREF* table, int count, std::vector<CColorSwatch*> swatches) {
    table_ = table;
    tableCount_ = count;
    swatches_ = std::move(swatches);
  }

 protected:
  const COLORREF* table_ = nullptr;
  int tableCount_ = 0;
  std::vector<CColorSwatch*> swatches_;
};

}  // namespace legacy
