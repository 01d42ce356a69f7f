/*
 * Puts the diagram widget on a property page and moves data between it and the working options.
 * OnInitDialog creates the widget and must run first, since activation and leaving use diagram_
 * without a null test.
 */
#include "device/dialogs/CRecOptionsActionsPage.h"

#include <QLabel>

#include "device/CUsbRecOptions.h"
#include "device/dialogs/CCoreRecOptsSheet.h"
#include "device/dialogs/CRecActionsDiagram.h"

using platform::ControlKind;

CRecOptionsActionsPage::CRecOptionsActionsPage(RecOptionsWorkingCopy& working)
    : platform::PropertyPage({kTemplate,
                              "Actions",
                              {},
                              {{kDiagram, ControlKind::Placeholder, "", {}},
                               {kStatus, ControlKind::Static, " ", {}}}}),
      working_(working) {}

bool CRecOptionsActionsPage::OnInitDialog() {
  platform::PropertyPage::OnInitDialog();
  diagram_ = new CRecActionsDiagram(this);
  diagram_->setMinimumSize(450, 198);
  diagram_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  AddControl(kDiagram, diagram_);
  diagram_->SetStatusLabel(Item<QLabel>(kStatus));
  return true;
}

bool CRecOptionsActionsPage::OnSetActive() {
  diagram_->Build(*working_.get());
  return platform::PropertyPage::OnSetActive();
}

bool CRecOptionsActionsPage::OnKillActive() {
  // A diagram that has not been built has nothing to store, so the options then stay as they are.
  if (diagram_->IsBuilt()) diagram_->WriteBack(*working_.get());
  return true;
}
