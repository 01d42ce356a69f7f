// The "Hide devices" popup: one row per device address of the trace, one
// toggle button per endpoint of that address (pressed: hidden) and "All"
// for an address with several endpoints. A click applies at once; with
// Ctrl held clicks are collected until "Apply". The hidden set is the
// view's address/endpoint hiding criterion. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QFrame>
#include <QPoint>
#include <QPointer>
#include <QToolButton>

#include "traceview/CUsbTraceView.h"

class CSearchableThing;


class CUsbAddrEndpButton : public QToolButton {
  Q_OBJECT

 public:
  static constexpr std::uint8_t kAllEndpoints = 255;
  CUsbAddrEndpButton(std::uint8_t address, std::uint8_t endpoint, bool twoHosts, QWidget* parent);
  bool IsAll() const { return endpoint_ == kAllEndpoints; }
  std::uint8_t Address() const { return address_; }  // bits 0-6 address, bit 7 host B
  std::uint8_t Endpoint() const { return endpoint_; }  // bits 0-3 number, 5-7 kind; 255 all
  int pressed = 0;
  int applied = 0;

 private:
  std::uint8_t address_;
  std::uint8_t endpoint_;
};

class CUsbHideAddrEndpBar : public QFrame {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kFloatingBarId = 59493;
  static constexpr char kApplyTip[] = "Press when you finish selection to apply changes";
  static constexpr char kApplyDisabledTip[] = "Hold 'Ctrl' key to allow multiple selection, then press 'Apply' button";

  explicit CUsbHideAddrEndpBar(bool floating, QWidget* parent = nullptr);
  // Rebuilds the buttons from the trace's address/endpoint keys (byte 0
  // address, byte 1 endpoint byte, bit 22 host B) and the hiding criterion.
  void Populate(const std::vector<std::uint32_t>& keys, const CSearchableThing* criterion, bool twoHosts);
  // Rebuilds the buttons for the view (empty without one, or while a
  // two-host trace is still decoding its transactions).
  void PopulateFor(CUsbTraceView* view);
  void OnButtonClick(CUsbAddrEndpButton* button, bool ctrl);
  void OnApply();
  // Takes the states from the current criterion.
  void UpdateButtons(const CSearchableThing* criterion);
  // The criterion of the pressed endpoint buttons, or null when nothing
  // changed since the last apply (the caller owns it).
  CSearchableThing* BuildCriterion();
  std::vector<CUsbAddrEndpButton*> Row(std::uint8_t address) const;
  // Takes the changed flag and the button states of a bar with the same
  // buttons.
  void CopyButtonStates(const CUsbHideAddrEndpBar& other);
  CUsbTraceView* View() const { return view_; }
  QToolButton* ApplyButton() const { return apply_; }
  bool IsChanged() const { return changed_; }
  // Receives the built criterion (the view's hiding); the bar installs the
  // view's by PopulateFor.
  std::function<void(CSearchableThing*)> onApply;

 private:
  void Clear();
  void Layout();
  void RecomputeAll(std::uint8_t address);
  void AddApplyButton();
  void RefreshLook();
  std::map<std::uint8_t, std::vector<CUsbAddrEndpButton*>> rows_;
  std::vector<std::uint8_t> order_;  // addresses in the order met
  QToolButton* apply_ = nullptr;
  bool floating_;
  bool twoHosts_ = false;
  bool changed_ = false;
  QPointer<CUsbTraceView> view_;
};

// Opens the popup for the view with its top-left corner at the screen
// point (the hide-devices toolbar button's left-bottom corner).
void ShowHideDevicesPopup(CUsbTraceView& view, const QPoint& at);
// Tears the popup off into the floating bar (control id 59493) of the
// view's main window, which follows the active trace window; an existing
// bar is re-populated and takes the popup's states.
CUsbHideAddrEndpBar* TearOffHideDevices(CUsbHideAddrEndpBar& popup);
