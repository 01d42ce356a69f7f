/*
 * Marks toolbar buttons by painting into the shared toolbar strip, while an untouched copy of that
 * strip serves to restore cells. A blinker holds its own entries by image index; the copy, the
 * count of blinking entries, the phase and the timer are shared through State(). Changes of grey,
 * colour or image rebuild one cell with Refresh, whereas Tick draws the blink rectangles straight
 * on the strip and the owner learns of them by calling SetBlink again. CopyKitToolbarImage has to
 * run first, since Refresh does nothing without the copy.
 */
#include "controls/CButtonBlinker.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "controls/ToolbarImages.h"
#include "platform/ui/Wnd.h"

namespace {

constexpr std::uint32_t kTimerId = 1;

// The window-less receiver of the shared blink timer.
class BlinkTimer : public platform::Wnd {
 public:
  BlinkTimer() : platform::Wnd(nullptr) {}

 protected:
  void OnTimer(std::uint32_t) override { CButtonBlinker::Tick(); }
};

struct Shared {
  std::vector<CButtonBlinker*> blinkers;
  QImage untouched;  // the strip before any change
  int blinking = 0;
  int phase = 0;
  bool timerRunning = false;
  // Made by the first blink, ended with the last blinker: a window's timer
  // runs on the program's timer clock, which must still be there when the
  // window ends (not so while statics are destroyed at the process's exit).
  std::unique_ptr<BlinkTimer> timer;
};

Shared& State() {
  static Shared shared;
  return shared;
}

// The dotted focus rectangle, drawn by inverting every other pixel of its
// border: drawing it twice leaves the picture as it was.
void XorFocusRect(QImage& image, int left, int top, int right, int bottom) {
  if (right - left < 1 || bottom - top < 1) return;
  auto flip = [&](int x, int y) {
    // The parity comes from strip coordinates, so a second call with the same rectangle hits the
    // same pixels. The mask leaves the alpha byte alone.
    if (((x + y) & 1) != 0 || x < 0 || y < 0 || x >= image.width() || y >= image.height()) return;
    image.setPixel(x, y, image.pixel(x, y) ^ 0x00FFFFFF);
  };
  for (int x = left; x < right; ++x) {
    flip(x, top);
    if (bottom - 1 != top) flip(x, bottom - 1);
  }
  // The side columns leave out the top and bottom rows, because a corner flipped twice would
  // disappear.
  for (int y = top + 1; y < bottom - 1; ++y) {
    flip(left, y);
    if (right - 1 != left) flip(right - 1, y);
  }
}

}  // namespace

int CopyKitToolbarImage() {
  State().untouched = ToolbarImages::Kit().Strip().copy();
  return 1;
}

CButtonBlinker::CButtonBlinker() { State().blinkers.push_back(this); }

CButtonBlinker::~CButtonBlinker() {
  Shared& s = State();
  s.blinkers.erase(std::remove(s.blinkers.begin(), s.blinkers.end(), this), s.blinkers.end());
  // Only this blinker's share leaves the count, so the timer goes on while entries of other
  // blinkers still blink.
  for (const auto& [index, entry] : entries_) {
    if (entry.blinkState != 0) --s.blinking;
  }
  if (s.blinking <= 0 && s.timer) {
    s.blinking = 0;
    s.timer->KillTimer(kTimerId);
    s.timerRunning = false;
  }
  if (s.blinkers.empty()) s.timer.reset();
}

CButtonBlinker::Entry& CButtonBlinker::Lookup(int index) { return entries_[index]; }

const CButtonBlinker::Entry* CButtonBlinker::Find(int index) const {
  auto it = entries_.find(index);
  return it == entries_.end() ? nullptr : &it->second;
}

int CButtonBlinker::SetBlink(int index, bool on) {
  Entry& entry = Lookup(index);
  Shared& s = State();
  if ((entry.blinkState >= 1) != on) {
    // The count is tested before it is adjusted: 0 means this is the first blinking entry, and 1
    // in the branch below means it is the last.
    if (on && s.blinking == 0) {
      if (!s.timer) s.timer = std::make_unique<BlinkTimer>();
      s.timer->SetTimer(kTimerId, kBlinkTimerMs);
      s.timerRunning = true;
    } else if (!on && s.blinking == 1 && s.timer) {
      s.timer->KillTimer(kTimerId);
      s.timerRunning = false;
    }
    s.blinking += on ? 1 : -1;
    entry.blinkState = on ? 1 : 0;
    if (!on) Refresh(index);
    return 1;
  }
  // Asking for the state the entry already has works as a poll: after a Tick the first call
  // returns 1 and clears the flag, and further calls return 0 until the next Tick.
  if (entry.changed) {
    entry.changed = false;
    return 1;
  }
  return 0;
}

int CButtonBlinker::SetGrey(int index, bool grey) {
  Entry& entry = Lookup(index);
  if (entry.grey == grey) return 0;
  entry.grey = grey;
  Refresh(index);
  return 1;
}

int CButtonBlinker::SetColor(int index, std::int32_t color) {
  Entry& entry = Lookup(index);
  // A new entry starts at -1, so even a first SetColor(index, 0) counts as a change.
  if (entry.color == color) return 0;
  entry.color = color;
  Refresh(index);
  return 1;
}

void CButtonBlinker::ResetAll() {
  // The index is already in the map, so Lookup adds nothing while the loop runs over it.
  for (auto& [index, entry] : entries_) SetColor(index, 0);
}

void CButtonBlinker::ReplaceImage(int index, const QImage& bitmap) {
  Shared& s = State();
  const QSize size = ToolbarImages::Kit().ImageSize();
  const int x = index * size.width();
  if (index >= 0 && !s.untouched.isNull() && x + size.width() <= s.untouched.width()) {
    const QImage cell = bitmap.convertToFormat(QImage::Format_RGB32);
    for (int dy = 0; dy < size.height() && dy < cell.height(); ++dy) {
      for (int dx = 0; dx < size.width() && dx < cell.width(); ++dx) s.untouched.setPixel(x + dx, dy, cell.pixel(dx, dy));
    }
  }
  Refresh(index);
}

void CButtonBlinker::Refresh(int index) {
  Shared& s = State();
  ToolbarImages& kit = ToolbarImages::Kit();
  const QSize size = kit.ImageSize();
  const int x = index * size.width();
  if (index < 0 || s.untouched.isNull() || x + size.width() > s.untouched.width() || index >= kit.Count()) return;
  QImage cell = s.untouched.copy(x, 0, size.width(), size.height());
  const Entry* entry = Find(index);
  if (entry != nullptr && entry->grey) {
    // Every pixel that is not the strip's background becomes dark grey.
    const QRgb background = s.untouched.pixel(0, 0);
    for (int y = 0; y < cell.height(); ++y) {
      for (int cx = 0; cx < cell.width(); ++cx) {
        if (cell.pixel(cx, y) != background) cell.setPixel(cx, y, 0xFF000000 | kGreyColor);
      }
    }
  }
  kit.SetCell(index, cell);
}

void CButtonBlinker::Tick() {
  Shared& s = State();
  ToolbarImages& kit = ToolbarImages::Kit();
  const QSize size = kit.ImageSize();
  const int oldPhase = s.phase;
  int newPhase = oldPhase + 1;
  // With cells 16 pixels wide the phase runs from 0 to 8 and then starts again at 0; at 8 the
  // rectangle is empty and nothing is drawn.
  if (size.width() / 2 < newPhase) newPhase = 0;
  QImage& strip = kit.Strip();
  for (CButtonBlinker* blinker : s.blinkers) {
    for (auto& [index, entry] : blinker->entries_) {
      if (entry.blinkState == 0 || index < 0 || index >= kit.Count()) continue;
      const int left = index * size.width();
      const int right = left + size.width();
      // State 2 means the rectangle of the old phase is on the strip, and inverting it again
      // removes it. An entry in state 1 has none yet, so erasing would draw one instead.
      if (entry.blinkState == 2) {
        XorFocusRect(strip, left + oldPhase, oldPhase, right - oldPhase, size.height() - oldPhase);
      }
      XorFocusRect(strip, left + newPhase, newPhase, right - newPhase, size.height() - newPhase);
      entry.blinkState = 2;
      entry.changed = true;
    }
  }
  // Stored after the loop, because all entries share one phase and have to erase with the same old
  // value.
  s.phase = newPhase;
}

int CButtonBlinker::BlinkingCount() { return State().blinking; }

bool CButtonBlinker::IsTimerRunning() { return State().timerRunning; }

int CButtonBlinker::Phase() { return State().phase; }
