// Dialogs built from several templates: a page whose template is designed
// on its own is created as a child of a host dialog in place of a
// placeholder control, takes the host's font and layout scale and can make
// the host grow when it is larger than the placeholder (CDialogPlacerEx).
// User-interface thread.
#pragma once

#include <cstdint>

#include "platform/ui/Dialog.h"

namespace platform {

// Enables or disables every direct child window of a window.
void EnableChildWindows(QWidget* window, bool enable);

class CDialogPlacer : public Dialog {
  Q_OBJECT

 public:
  explicit CDialogPlacer(const DialogTemplate& dialogTemplate, QWidget* parent = nullptr);
  ~CDialogPlacer() override;

  // Scales the children to the reference window's font and dialog units
  // (when the reference is another dialog), then the dialog's own
  // initialisation.
  bool OnInitDialog() override;
  // The window whose font and dialog units the layout follows: the parent.
  virtual QWidget* ReferenceWindow() const { return parentWidget(); }

  // Creates the dialog as a visible child of the host under the control id;
  // false when it cannot be made.
  bool CreateAsChild(QWidget* host, std::uint32_t controlId);
  // Puts the dialog over the host's placeholder control (see the source);
  // false when the placeholder is missing or the dialog cannot be made.
  bool EmbedAtPlaceholder(Dialog* host, std::uint32_t placeholderId, bool grow, bool keepPlaceholder);

 protected:
  // Growing the host: only CDialogPlacerEx does it.
  virtual void GrowDialog(QWidget* host, const Rect& placeholder, int dx, int dy) {}
  virtual void GrowPropertyPage(QWidget* page, const Rect& placeholder, int dx, int dy) {}
};

class CDialogPlacerEx : public CDialogPlacer {
  Q_OBJECT

 public:
  CDialogPlacerEx(const DialogTemplate& dialogTemplate, QWidget* parent, bool forwardToParent);
  ~CDialogPlacerEx() override;

  bool ForwardsToParent() const { return forwardToParent_; }
  // Commands of the embedded controls go to the parent window while
  // forwarding is on, else to this dialog.
  bool OnCommand(std::uint32_t id) override;

  int keptWidth = 0;
  int keptHeight = 0;

 protected:
  void GrowDialog(QWidget* host, const Rect& placeholder, int dx, int dy) override;
  void GrowPropertyPage(QWidget* page, const Rect& placeholder, int dx, int dy) override;

 private:
  bool forwardToParent_;
};

}  // namespace platform
