// The bus reset prompt (dialog 147, "Tree Retrieving"): the kind of reset
// (P1394a, 1394-1995 with an optional PHY configuration packet, or one the
// user makes by hand) and, expanded under "&Advanced >>", the gap count and
// the forced root. PerformBusReset asks and has the unit issue the reset.
// User-interface thread.
#pragma once

#include <string>

#include "platform/ui/Dialog.h"

namespace legacy {

class CBusResetDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 147;
  static constexpr int kIdcText = 1188;
  static constexpr int kIdcGroup = 1260;
  static constexpr int kIdcP1394a = 1053;
  static constexpr int kIdc1995 = 1054;
  static constexpr int kIdcExternal = 1055;
  static constexpr int kIdcAdvanced = 1006;
  static constexpr int kIdcSendPhyConfig = 1057;
  static constexpr int kIdcGapCount = 1056;
  static constexpr int kIdcForceRoot = 1248;

  // Empty title or text: the dialog's own.
  CBusResetDlg(const std::string& title, const std::string& text, QWidget* parent = nullptr);

  bool OnInitDialog() override;
  void OnOK() override;
  bool Expanded() const { return expanded_; }

  // The results after OK.
  int radio = kIdcP1394a;
  unsigned gapCount = 0;
  bool forceRoot = false;

 private:
  void Collapse();
  void Expand();
  void UpdateEnabling();

  std::string title_, text_;
  bool expanded_ = false;
};

// Runs the prompt: 0 cancelled; OK gives 1 P1394a, 2 1394-1995, 3 1394-1995
// with forced root, 4 external, and the gap count.
int RunBusResetPrompt(const std::string& title, const std::string& text, unsigned& gapCount,
                      QWidget* parent = nullptr);
// Asks and has the unit issue the reset: 1 done (or the user was asked to
// reset by hand), 0 cancelled or failed (the user was told).
int PerformBusReset(const std::string& title, const std::string& text, QWidget* parent = nullptr);

}  // namespace legacy
