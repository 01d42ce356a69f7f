// Editing the event-sequence diagram with the mouse and the boxes' pop-up
// menus, and the status line that tells what a click would do.
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>

#include "appservices/AnalyzerAppServices.h"
#include "device/CCoreRecOptions.h"
#include "device/dialogs/CCounterValueDlg.h"
#include "device/dialogs/CRecActionsDiagram.h"
#include "platform/core/Text.h"
#include "platform/ui/QtSupport.h"

namespace {
// LeftUp counts the boxes of a chain that are not counters against this limit, so seven events
// with a counter between them still fit and the eighth is cut off.
constexpr int kMaxChainEvents = 7;
}  // namespace

// Returns the first placed box in drawing_ order that contains p, or null. Boxes the last layout
// left out are skipped because their rectangles may be stale.
CDiagramNode* CRecActionsDiagram::HitTest(QPoint p) const {
  for (CDiagramNode* n : drawing_) {
    if (!n->placed) continue;
    if (n->kind == 0) {
      // A placeholder lies at the same spot as its counter in the layout, so it can be hit only
      // while that very counter is picked. Id -1 pairs with count1_ and -2 with count2_; otherwise
      // the search goes on to the box at the same place.
      const bool own = picked_ != nullptr && ((n->id == -1 && picked_ == count1_.get()) ||
                                              (n->id == -2 && picked_ == count2_.get()));
      if (!own) continue;
    }
    if (n->rect.contains(p)) return n;
  }
  return nullptr;
}

void CRecActionsDiagram::SetStatus(const std::string& text) {
  statusText_ = text;
  if (status_ != nullptr) status_->setText(platform::ToQString(text));
}

// Picks the text from hover_, picked_ and overMenuButton_, so those must be up to date before the
// call. The menu hint applies only while nothing is picked, since LeftDown ignores menu buttons
// during a pick.
void CRecActionsDiagram::RefreshStatus() {
  CDiagramNode* over = hover_;
  if (over == nullptr) {
    SetStatus(highlighted_ != nullptr && picked_ != nullptr ? "Move mouse to new output icon for this event" : " ");
    return;
  }
  if (picked_ == nullptr && overMenuButton_) {
    SetStatus("Left-click to get this icon's pop-up menu");
    return;
  }
  if (picked_ != nullptr) {
    if (over->kind == 0) {
      SetStatus("Left-click to remove counter from sequence");
      return;
    }
    switch (Accepts(picked_, over)) {
      case kTooMany: SetStatus("No more events may be added to this sequence"); return;
      case kNo: SetStatus("Move mouse to new output icon for this event"); return;
      case kYes: SetStatus("Left-click to set event output"); return;
    }
  }
  SetStatus(IsPickable(over) ? "Click on this icon to change its output" : " ");
}

// Updates the hover state and moves the highlight. While a box is picked it keeps its own
// highlight, and a second box lights up only if it would accept the arrow.
void CRecActionsDiagram::MouseMove(QPoint p, bool ctrl) {
  CDiagramNode* hit = HitTest(p);
  const bool wasOverButton = overMenuButton_;
  overMenuButton_ = hit != nullptr && hit->HasMenuButton() && hit->menuButton.contains(p);
  if (hit != nullptr) {
    hover_ = hit;
    if (hit != highlighted_) {
      // The picked box is spared here, or the source of the pending arrow would go dark as soon as
      // the mouse reached another box.
      if (highlighted_ != nullptr && highlighted_ != picked_) highlighted_->highlight = false;
      highlighted_ = picked_ != nullptr && picked_->highlight ? picked_ : nullptr;
      const bool light = picked_ != nullptr ? Accepts(picked_, hit) == kYes : IsPickable(hit);
      if (light) {
        hit->highlight = true;
        highlighted_ = hit;
      }
      RefreshStatus();
    } else if (picked_ == nullptr && wasOverButton != overMenuButton_) {
      RefreshStatus();
    }
  } else {
    hover_ = nullptr;
    if (highlighted_ != nullptr && highlighted_ != picked_) {
      highlighted_->highlight = false;
      highlighted_ = picked_;
    }
    RefreshStatus();
  }
  // This must follow the refreshes above, which would overwrite the debug text.
  if (ctrl && hit != nullptr) {
    AnalyzerAppServices* app = GetAnalyzerApp();
    if (app != nullptr && app->GetMiscSettings().debug != 0)
      SetStatus(platform::StrFormat("Action: %s; %d", ActionName(hit->action), hit->incoming));
  }
  if (picked_ != nullptr) bandTo_ = p;
  update();
}

// Supports both dragging and two separate clicks: a press picks a box, a release over that same
// box keeps it picked, and a press on an accepting box then finishes the arrow through LeftUp.
void CRecActionsDiagram::LeftDown(QPoint p) {
  // Menu buttons are tried before picking because they lie inside their boxes; otherwise a press
  // on one would start an arrow.
  if (picked_ == nullptr) {
    for (CDiagramNode* n : drawing_) {
      if (n->placed && n->kind != 0 && n->HasMenuButton() && n->menuButton.contains(p)) {
        n->highlight = true;
        highlighted_ = n;
        ShowMenu(n, p);
        return;
      }
    }
  }
  CDiagramNode* hit = HitTest(p);
  // A kTooMany answer also passes, here and in LeftUp. The connection is then made and the
  // overlong chain is cut there.
  if (picked_ != nullptr && hit != nullptr && hit != picked_ && Accepts(picked_, hit) != kNo) {
    LeftUp(p);
    return;
  }
  if (picked_ == nullptr) {
    // hit is null when the press lands on empty space, so IsPickable has to cope with null.
    if (IsPickable(hit)) {
      picked_ = hit;
      hit->highlight = true;
      highlighted_ = hit;
      // Both ends start at the box's centre, giving a line of no length until MouseMove moves
      // bandTo_.
      bandFrom_ = bandTo_ = hit->rect.center();
    }
  } else {
    RightDown();
  }
  RefreshStatus();
  update();
}

// Completes the pending arrow. The steps depend on their order: the target is freed first, then
// the counter is unlinked, the new arrow is made, and only the finished chain is measured. A
// release with nothing picked, on empty space or on the picked box itself changes nothing.
void CRecActionsDiagram::LeftUp(QPoint p) {
  CDiagramNode* target = HitTest(p);
  if (picked_ == nullptr || target == nullptr || target == picked_ || Accepts(picked_, target) == kNo) return;
  CDiagramNode* picked = picked_;
  // (a) the clicked box's own predecessor goes to Trigger.
  if (target->predecessor != nullptr && target->predecessor != picked) Connect(target->predecessor, trigger_.get());
  // (b) a counter dropped on its placeholder leaves its chain.
  if (target->kind == 0) {
    // The old target is read before any Connect call can change it. With A -> counter -> B,
    // dropping the counter on its placeholder gives A -> B, and the counter is then pointed at
    // Trigger.
    CDiagramNode* former = picked->target;
    if (CDiagramNode* p2 = picked->predecessor) {
      picked->predecessor = nullptr;
      Connect(p2, former);
    }
    Connect(picked, nullptr);
    target = trigger_.get();
  }
  // (c) the new arrow.
  Connect(picked, target);
  // (d) a chain must end somewhere.
  if ((target->IsEventBox() || target->IsCounter()) && target->target == nullptr && target->ExternalOutputFlag() == 0)
    Connect(target, trigger_.get());
  // (e) cut a chain that grew past its limit before its eighth event.
  for (CDiagramNode* head : eventBoxes_) {
    if (!IsChainable(head) || head->predecessor != nullptr) continue;
    bool contains = false;
    // The guard allows one step more than there are boxes, so a ring of targets cannot loop
    // forever.
    int guard = static_cast<int>(drawing_.size()) + 1;
    for (CDiagramNode* x = head; x != nullptr && IsChainable(x) && guard-- > 0; x = x->target)
      if (x == picked) contains = true;
    if (!contains) continue;
    int count = 0;
    bool reached = false;
    CDiagramNode* previous = nullptr;
    guard = static_cast<int>(drawing_.size()) + 1;
    for (CDiagramNode* x = head; x != nullptr && IsChainable(x) && guard-- > 0; x = x->target) {
      if (!x->IsCounter()) ++count;
      if (x == picked) reached = true;
      // Testing reached keeps the cut from falling ahead of the box just moved. If that box is the
      // third of eight events, the seventh is sent to Trigger and the eighth starts a chain of its
      // own.
      if (count > kMaxChainEvents && reached && previous != nullptr) {
        Connect(previous, trigger_.get());
        // The cut-off box keeps its target, so the rest of the chain stays linked behind it. Its
        // action is computed anew because it is now a head.
        x->predecessor = nullptr;
        ComputeAction(x);
        break;
      }
      previous = x;
    }
    // A box belongs to one chain, so the other heads need no check once the one holding picked is
    // found.
    break;
  }
  SequenceLimit(picked);
  if (target == filter_.get()) FilterCompatibilityPass(picked);
  for (CDiagramNode* n : drawing_) n->highlight = false;
  highlighted_ = picked_ = nullptr;
  // Draw skips the rubber line while an end has a negative x, so -1 switches it off.
  bandFrom_ = bandTo_ = QPoint(-1, -1);
  Relayout();
  RefreshStatus();
  update();
}

// Shortcut that sends a box straight to Trigger. Unlike a drop, it demands kYes, so a kTooMany
// answer is refused.
void CRecActionsDiagram::DoubleClick(QPoint p) {
  CDiagramNode* hit = HitTest(p);
  if (!IsPickable(hit) || Accepts(hit, trigger_.get()) != kYes) return;
  Connect(hit, trigger_.get());
  SequenceLimit(hit);
  Relayout();
  update();
}

// Drops a pending pick without touching any connection. LeftDown also uses it when a click lands
// where the arrow cannot go.
void CRecActionsDiagram::RightDown() {
  for (CDiagramNode* n : drawing_) n->highlight = false;
  picked_ = highlighted_ = nullptr;
  bandFrom_ = bandTo_ = QPoint(-1, -1);
  update();
}

void CRecActionsDiagram::RunCommand(CDiagramNode* box, std::uint32_t id) {
  switch (id) {
    case kCmdFilterIn: SetFilterPolarity(0); break;
    case kCmdFilterOut: SetFilterPolarity(1); break;
    case kCmdChangeCounter:
      // The cast gives null for a missing box or one that is no counter, and the command then does
      // nothing.
      if (auto* counter = dynamic_cast<CCounterNode*>(box)) {
        int value = counter->Value();
        bool ok = false;
        // When askCounterValue is set it stands in for the modal dialog. Either way the counter
        // changes only after a confirmed answer.
        if (askCounterValue) {
          ok = askCounterValue(value);
        } else {
          CCounterValueDlg dlg(value, this);
          ok = dlg.DoModal() == platform::IDOK;
          value = dlg.Value();
        }
        if (ok) counter->SetValue(value);
      }
      break;
    case kCmdToggleOutput:
      // The flag is toggled only while the box has a target, so a box whose sole result is the
      // external output cannot lose it here.
      if (box != nullptr && box->target != nullptr) box->extra = box->extra != 0 ? 0 : 1;
      break;
    case kCmdOutputOnly:
      if (box != nullptr && box->target != nullptr) {
        box->extra = 1;
        // Whether the box stood in a chain is noted before its arrow is removed, because the limit
        // check afterwards depends on the earlier state.
        const bool chained = IsChainable(box) && box->predecessor != nullptr;
        Connect(box, nullptr);
        if (chained) SequenceLimit(box);
        Relayout();
      }
      break;
    // The pulse form is one setting for the whole diagram, not for the box whose menu was opened.
    case kCmdPulseLow: outputMode_ = 1; break;
    case kCmdPulseHigh: outputMode_ = 2; break;
    case kCmdToggleMode: outputMode_ = 3; break;
    default: break;
  }
  update();
}

void CRecActionsDiagram::ShowMenu(CDiagramNode* box, QPoint at) {
  QMenu menu(this);
  QAction* title = menu.addAction(platform::ToQString(box == filter_.get() ? "Filter Polarity" : box->caption));
  title->setEnabled(false);
  menu.addSeparator();
  auto add = [&](QMenu& m, const std::string& text, std::uint32_t id, bool checked, bool enabled) {
    QAction* a = m.addAction(platform::ToQString(text));
    a->setData(static_cast<int>(id));
    // An entry is checkable only when it is checked, so the others show no empty check mark.
    a->setCheckable(checked);
    a->setChecked(checked);
    a->setEnabled(enabled);
  };
  if (box == filter_.get()) {
    add(menu, "Filter Out", kCmdFilterOut, filter_->IsFilterOut(), true);
    add(menu, "Filter In", kCmdFilterIn, filter_->IsFilterIn(), true);
  } else if (box->IsCounter()) {
    add(menu, "&Change Counter Value", kCmdChangeCounter, false, true);
  } else {
    const bool connected = box->target != nullptr;
    const std::string verb = !connected || box->extra != 0 ? "&Disable " : "&Enable ";
    add(menu, verb + CCoreRecOptions::GetExternalOutputText(0), kCmdToggleOutput, false, connected);
    add(menu, CCoreRecOptions::GetExternalOutputText(1), kCmdOutputOnly, false, connected);
    QMenu* form = menu.addMenu(platform::ToQString(CCoreRecOptions::GetExternalOutputText(2)));
    // The pulse form is offered unless the box has a target and no external output, the one case
    // in which it would have no effect for this box.
    form->setEnabled(!(connected && box->extra == 0));
    add(*form, "Pulse &Low", kCmdPulseLow, outputMode_ == 1, true);
    add(*form, "Pulse &High", kCmdPulseHigh, outputMode_ == 2, true);
    add(*form, "&Toggle", kCmdToggleMode, outputMode_ == 3, true);
  }
  QAction* chosen = menu.exec(mapToGlobal(at));
  // The result is null when the menu is dismissed, and entries made without add carry no id, so
  // both are filtered out before RunCommand.
  if (chosen != nullptr && chosen->data().isValid()) RunCommand(box, static_cast<std::uint32_t>(chosen->data().toInt()));
  box->highlight = false;
  highlighted_ = nullptr;
  update();
}

void CRecActionsDiagram::mouseMoveEvent(QMouseEvent* e) {
  MouseMove(e->position().toPoint(), (e->modifiers() & Qt::ControlModifier) != 0);
}

void CRecActionsDiagram::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) LeftDown(e->position().toPoint());
  else if (e->button() == Qt::RightButton) RightDown();
}

void CRecActionsDiagram::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) LeftUp(e->position().toPoint());
}

void CRecActionsDiagram::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) DoubleClick(e->position().toPoint());
}

// Shows a tooltip only over the external-output marker that DrawBox paints beside a box. Elsewhere
// any open tooltip is hidden and the event is ignored.
bool CRecActionsDiagram::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    for (CDiagramNode* n : drawing_) {
      if (!n->placed || !n->IsEventBox() || n->ExternalOutputFlag() == 0) continue;
      const int right = n->rect.right() + 1, bottom = n->rect.bottom() + 1;
      // QRect includes both corners, so this is a 10 by 10 pixel square. With right 100 and bottom
      // 30 it covers x 100 to 109 and y 20 to 29.
      if (QRect(QPoint(right, bottom - 10), QPoint(right + 9, bottom - 1)).contains(help->pos())) {
        QToolTip::showText(help->globalPos(), platform::ToQString(CCoreRecOptions::GetExternalOutputText(3)), this);
        return true;
      }
    }
    QToolTip::hideText();
    e->ignore();
    return true;
  }
  return QWidget::event(e);
}
