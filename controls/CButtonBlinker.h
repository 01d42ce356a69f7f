// Draws attention to toolbar buttons by changing their pictures in the
// shared toolbar strip (ToolbarImages::Kit()): a blinking button gets a
// dotted rectangle that shrinks from the cell's border toward its centre
// every 300 ms, a greyed button is drawn as a flat dark-grey silhouette.
// Buttons are known by their image index. The owner repaints its toolbars
// when a call reports a change. User-interface thread (the owner's calls and
// the shared timer).
#pragma once

#include <cstdint>
#include <map>

#include <QImage>

class CButtonBlinker {
 public:
  // The state of one picture.
  struct Entry {
    std::int32_t color = -1;  // a stored value: changing it refreshes the picture
    int blinkState = 0;       // 0 not blinking; 1 blinking, rectangle not drawn yet; 2 drawn
    bool grey = false;
    bool changed = false;     // the picture changed since the owner last asked
  };

  static constexpr int kBlinkTimerMs = 300;
  static constexpr std::uint32_t kGreyColor = 0x666666;

  CButtonBlinker();   // joins the shared list of blinkers
  ~CButtonBlinker();  // leaves it (its blinking entries stop counting)
  CButtonBlinker(const CButtonBlinker&) = delete;
  CButtonBlinker& operator=(const CButtonBlinker&) = delete;

  // 1 when the picture changed since the last call (repaint), else 0.
  int SetBlink(int index, bool on);
  // 1 when the flag changed (the picture was refreshed), else 0.
  int SetGrey(int index, bool grey);
  int SetColor(int index, std::int32_t color);
  // SetColor(index, 0) for every entry.
  void ResetAll();
  // Copies the bitmap's top-left cell into the index's cell of the untouched
  // copy, then refreshes the picture.
  void ReplaceImage(int index, const QImage& bitmap);

  // The entry of an index, or null when none was made yet.
  const Entry* Find(int index) const;

  // Shared by every blinker.
  static int BlinkingCount();
  static bool IsTimerRunning();
  static int Phase();
  // The timer's work (every 300 ms while anything blinks).
  static void Tick();

 private:
  Entry& Lookup(int index);
  void Refresh(int index);

 private:  // state
  std::map<int, Entry> entries_;
};

// Copies the shared toolbar strip as it is now into the blinkers' untouched
// copy (once, before any picture changes); 1.
int CopyKitToolbarImage();
