// The narrow strip beside a generator-text trace view: plain navy, and a
// white dashed vertical line moving down 4 pixels every 333 ms while the
// main frame generates traffic from the strip's document.
#pragma once

#include <functional>

#include <QWidget>

namespace legacy {

class CScrutanelDoc;

class CGenToolsView : public QWidget {
 public:
  static constexpr int kTimerId = 12345;
  static constexpr int kPeriodMs = 333;

  explicit CGenToolsView(const CScrutanelDoc* doc, QWidget* parent = nullptr);
  ~CGenToolsView() override;
  // -1 idle, else the phase 0-4 of the next drawing.
  int Phase() const { return phase_; }
  // One timer tick (timer 12345): draws or clears the line.
  void OnTimer();
  // Tells whether the strip's document is the one being generated from;
  // by default the main frame that holds the strip is asked.
  void SetGeneratingTest(std::function<bool(const CScrutanelDoc*)> test) { generating_ = std::move(test); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool DocumentGenerates() const;
  const CScrutanelDoc* doc_;
  int phase_ = -1;
  int drawnPhase_ = -1;  // the phase the next paint draws
  int timer_ = 0;
  std::function<bool(const CScrutanelDoc*)> generating_;
};
}  // namespace legacy
