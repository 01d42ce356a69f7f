/*
 * Draws recording events as boxes linked by arrows to what they set off, and lets the user relink
 * them with the mouse. Callers add events with AddEventItem and then call Build, which resolves
 * targets and actions, counts links and lays the boxes out; Clear must come before the diagram is
 * filled again. The five fixed boxes live as long as the widget, while event boxes last until
 * Clear; drawing_ and the links between boxes are plain pointers to them. Layout sets the box
 * rectangles that the mouse code tests, and Draw refreshes the icon and tooltip areas. Relinking
 * goes through SetLink, which keeps token chains consistent.
 */
#include "legacy/recopts/CEventDiagram.h"

#include <algorithm>
#include <cstdio>

#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "device/dialogs/DiagramPaint.h"
#include "legacy/RecOptionsEdit.h"
#include "legacy/dravo/DialogControls_p.h"
#include "packetkinds/ColorUtils.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/QtSupport.h"

namespace legacy {

namespace {

// A COLORREF holds red in its lowest byte, so 0x00FFFF comes out as yellow and 0xFFFF00 as cyan,
// the reverse of the usual RGB reading.
QColor ToQColor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

const char* const kPulseHighWarning =
    "WARNING:(If you are using External Input Triggering)\n\nIn this mode be sure you connect your external \ninput "
    "trigger before you begin recording. \nInput signals on the breakout board are pulled high and \nwill cause a "
    "trigger immediately when left unconnected.";

// Relies on the numeric order of the kind constants: whatever lies above kKindCounter can start a
// link, while the fixed boxes only receive them. A new kind must be numbered with this in mind.
bool CanBeSource(const CDiagramItem* box) { return box != nullptr && box->kind > kKindCounter; }

}  // namespace

// ------------------------------------------------------------------- boxes

CDiagramItem::CDiagramItem(CEventDiagram* owner, int itemId, int kind, COLORREF colour, std::string name,
                           std::string tip)
    : itemId(itemId), owner(owner), kind(kind), colour(colour), name(std::move(name)), tip(std::move(tip)) {
  // Another test on the order of the kinds; Layout gives tall boxes one and a half times the
  // normal height.
  tall = kind >= kKindTrigger && kind <= kKindRestart;
}

// The box owns nothing but its two strings.
CDiagramItem::~CDiagramItem() = default;

CFilterItem::CFilterItem(CEventDiagram* owner) : CDiagramItem(owner, kFilterItem, kKindFilter, 0xC0C0C0, "Filter") {
  resolvedAction = 3;
}

// The caption doubles as the display of the state: 1 reads "Filter Out" and any other value
// "Filter In".
void CFilterItem::SetPolarity(int p) {
  polarity = p;
  name = p == 1 ? "Filter Out" : "Filter In";
}

void CFilterItem::FillMenu(std::vector<DiagramMenuEntry>& menu) const {
  menu.push_back({"Filter Out", CEventDiagram::kCmdFilterOut, polarity == 1});
  menu.push_back({"Filter In", CEventDiagram::kCmdFilterIn, polarity == 0});
}

// A counter leads on to the trigger from the start. Only the target id is stored here; Build turns
// it into a link, and DrawBox shows that link once something leads to the counter. Actions 5 and 6
// must agree with ResolveAction.
CCounterItem::CCounterItem(CEventDiagram* owner, int itemId, const char* base)
    : CDiagramItem(owner, itemId, kKindCounter, 0x00C0C0, base), baseName(base) {
  resolvedAction = itemId == kCount1Item ? 5 : 6;
  targetId = kTriggerItem;
  SetCount(-1);
}

// The number is kept as given, but the caption shows it only from 1 to 16: 5 gives "Count1 (5)",
// while -1, the starting value, gives "Count1 (undef)". The caption is rebuilt from baseName so
// that suffixes do not pile up.
void CCounterItem::SetCount(int value) {
  count = value;
  char text[32];
  if (value >= 1 && value <= 16) std::snprintf(text, sizeof text, " (%d)", value);
  else std::snprintf(text, sizeof text, " (undef)");
  name = baseName + text;
}

void CCounterItem::FillMenu(std::vector<DiagramMenuEntry>& menu) const {
  menu.push_back({"&Change Counter Value", CEventDiagram::kCmdChangeCounter});
}

// Only events wired to an output pin get a menu; a negative pin number means there is none.
bool CEventItem::HasMenuIcon() const { return OutputPinOfEvent(itemId) >= 0; }

void CEventItem::FillMenu(std::vector<DiagramMenuEntry>& menu) const {
  // An event without a target has nothing but its output, so the toggle and "Only" entries are
  // greyed for it. The form entry is greyed just for a linked event whose output is off.
  const bool linked = targetItem != nullptr;
  DiagramMenuEntry toggle{output || !linked ? "&Disable External Trigger Output" : "&Enable External Trigger Output",
                          CEventDiagram::kCmdToggleOutput};
  toggle.grayed = !linked;
  DiagramMenuEntry only{"Enable External Trigger Output &Only", CEventDiagram::kCmdOutputOnly};
  only.grayed = !linked;
  DiagramMenuEntry form{"External Trigger &Form", 0};
  form.grayed = linked && !output;
  // The form belongs to the whole diagram, not to one event, so changing it from one box's menu
  // shows in the menus of the others too.
  const int current = owner->externalOutputForm;
  form.sub.push_back({"Pulse &Low", CEventDiagram::kCmdPulseLow, current == 1});
  form.sub.push_back({"Pulse &High", CEventDiagram::kCmdPulseHigh, current == 0});
  form.sub.push_back({"&Toggle", CEventDiagram::kCmdToggleForm, current == 2});
  menu.push_back(toggle);
  menu.push_back(only);
  menu.push_back(form);
}

void CEventItem::DrawExtras(QPainter& painter) {
  if (!output) return;
  const int h = rect.height();
  // The marker's step shrinks with the box: 3 pixels from a height of 20, 2 from 16 and 1 below
  // that, making the pulse 6, 4 or 2 pixels high.
  const int step = h >= 20 ? 3 : h >= 16 ? 2 : 1;
  // A small stepped pulse in the lower-left corner.
  const int x = rect.left() + 3, y = rect.bottom() - 2;
  QPolygon marker;
  marker << QPoint(x, y) << QPoint(x + 3, y) << QPoint(x + 3, y - 2 * step) << QPoint(x + 7, y - 2 * step)
         << QPoint(x + 7, y) << QPoint(x + 10, y) << QPoint(x + 10, y - step) << QPoint(x, y - step);
  painter.setPen(QPen(ToQColor(0x800080), 1));
  painter.setBrush(ToQColor(0xFF00FF));
  painter.drawPolygon(marker);
  char text[128];
  std::snprintf(text, sizeof text, "This event is connected to the external output (pin #%d)",
                OutputPinOfEvent(itemId));
  // Added after the box's own tip, so the backward search in event() finds this text first where
  // the two areas overlap.
  owner->tools_.push_back({QRect(x, y - 2 * step, 11, 2 * step + 1), text});
}

// ----------------------------------------------------------------- diagram

CEventDiagram::CEventDiagram(QWidget* parent)
    : QWidget(parent),
      trigger_(std::make_unique<CDiagramItem>(this, kTriggerItem, kKindTrigger, 0x00FF00, "Trigger")),
      restart_(std::make_unique<CDiagramItem>(this, kRestartItem, kKindRestart, 0xFFFF00, "Restart")),
      filter_(std::make_unique<CFilterItem>(this)),
      count1_(std::make_unique<CCounterItem>(this, kCount1Item, "Count1")),
      count2_(std::make_unique<CCounterItem>(this, kCount2Item, "Count2")) {
  // These codes mirror the ones in ResolveAction, so a link to a fixed box yields the same action
  // whether it is resolved by Build or made with the mouse.
  trigger_->resolvedAction = 2;
  restart_->resolvedAction = 4;
  // Without tracking, Qt reports moves only while a button is held, and the hover highlight, the
  // hints and the line between two clicks would stand still.
  setMouseTracking(true);
  // Boxes of 20 pixels and more (a client 264 pixels high or more) write
  // their names 14 pixels high; a fifth of the width holds the longest
  // name ("Bus Conditions") in that font. The diagram takes the room its
  // page has to spare.
  setMinimumSize(600, 300);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

CEventDiagram::~CEventDiagram() = default;

// The box is only stored here; it becomes visible and linked when Build runs. Holding it by
// unique_ptr keeps its address stable while the vector grows, which the raw links depend on.
void CEventDiagram::AddEventItem(const DiagramItemDesc& d) {
  auto box = std::make_unique<CEventItem>(this, d.itemId, d.kind, d.colour, d.name, d.tip);
  box->output = d.output;
  box->targetId = d.targetId;
  events_.push_back(std::move(box));
}

CDiagramItem* CEventDiagram::FindItem(int itemId) const {
  for (CDiagramItem* b : drawing_)
    if (b->itemId == itemId) return b;
  // Until Build has filled drawing_, event boxes can be found only in events_. Returns null for an
  // id that is in neither list.
  if (!built_) {
    for (const auto& e : events_)
      if (e->itemId == itemId) return e.get();
  }
  return nullptr;
}

// Turns a target id into an action code, following tokens to the end of their chain: if A leads to
// B and B to the trigger, both get 2. Results are stored in the boxes on the way, so a token is
// worked out once. Restart has no case of its own and is found as a box with action 4.
int CEventDiagram::ResolveAction(int targetId) const {
  switch (targetId) {
    case kCount1Item: return 5;
    case kCount2Item: return 6;
    case kTriggerItem: return 2;
    case kFilterItem: return 3;
    case 0: return 0;
    default: break;
  }
  CDiagramItem* box = FindItem(targetId);
  if (box == nullptr) return 0;
  if (box->resolvedAction >= 0) return box->resolvedAction;
  // An unresolved token: resolve it first (a loop of tokens does nothing).
  box->resolvedAction = 0;
  box->resolvedAction = ResolveAction(box->targetId);
  return box->resolvedAction;
}

void CEventDiagram::Build(bool twoChannel) {
  twoChannel_ = twoChannel;
  // This order is the painting order, and HitTest searches it backwards. Two-channel diagrams
  // leave the counters out, so FindItem does not find them and no link to them is made.
  drawing_ = {trigger_.get(), filter_.get(), restart_.get()};
  if (!twoChannel) {
    drawing_.push_back(count1_.get());
    drawing_.push_back(count2_.get());
  }
  for (const auto& e : events_) drawing_.push_back(e.get());
  built_ = true;
  // All events are marked unresolved before the first is resolved, so that the recursion cannot
  // pick up a leftover action from an event later in the list.
  for (const auto& e : events_) e->resolvedAction = -1;
  for (const auto& e : events_)
    if (e->resolvedAction < 0) e->resolvedAction = ResolveAction(e->targetId);
  for (CDiagramItem* b : drawing_) {
    b->targetItem = b->targetId != 0 ? FindItem(b->targetId) : nullptr;
    if (b->targetItem == nullptr) continue;
    // The counts are added to, not set, so they are right only when they start from zero; Clear
    // sees to that for the fixed boxes.
    ++b->targetItem->refCount;
    // enabledBy is the back link of a token-to-token link and has room for one box; if several
    // tokens lead to the same one, the last in drawing order is kept.
    if (b->kind == kKindToken && b->targetItem->kind == kKindToken) b->targetItem->enabledBy = b;
  }
  Layout(width(), height());
  UpdateHint();
  update();
}

void CEventDiagram::Clear() {
  // These pointers may refer to event boxes, so they are dropped before events_ destroys them.
  source_ = highlighted_ = hover_ = nullptr;
  overIcon_ = false;
  dragFrom_ = dragTo_ = QPoint(-1, -1);
  drawing_.clear();
  events_.clear();
  tools_.clear();
  for (CDiagramItem* b : std::initializer_list<CDiagramItem*>{trigger_.get(), filter_.get(), restart_.get(),
                                                              count1_.get(), count2_.get()}) {
    // The fixed boxes outlive the events, so their links and counts are reset by hand. Counter
    // values, filter polarity and the output form stay as they are.
    b->highlighted = false;
    b->refCount = 0;
    b->targetItem = nullptr;
  }
  built_ = false;
}

void CEventDiagram::SetCounterValue(int counter, int value) { (counter == 0 ? count1_ : count2_)->SetCount(value); }

int CEventDiagram::GetCounterValue(int counter) const { return (counter == 0 ? count1_ : count2_)->count; }

void CEventDiagram::SetFilterPolarity(int polarity) { filter_->polarity = polarity; }

// ----------------------------------------------------------------- linking

bool CEventDiagram::CanLink(const CDiagramItem* s, const CDiagramItem* t) const {
  if (s == nullptr || t == nullptr || s == t || !CanBeSource(s)) return false;
  // Says which targets each kind of source accepts. Kind 5 reaches only the trigger and restart,
  // and a plain event also the counters. Tokens accept the whole range from trigger to counter
  // and, alone among the kinds, another token.
  switch (s->kind) {
    case 5: return t->kind == kKindTrigger || t->kind == kKindRestart;
    case kKindEvent: return t->kind == kKindTrigger || t->kind == kKindCounter || t->kind == kKindRestart;
    case kKindFilterEvent: return t->kind >= kKindTrigger && t->kind <= kKindCounter;
    case kKindToken: return (t->kind >= kKindTrigger && t->kind <= kKindCounter) || t->kind == kKindToken;
    default: return false;
  }
}

// Skips over tokens to the box that a chain finally leads to: for A to B to Trigger it returns
// Trigger. The guard bounds the walk if tokens form a loop; a walk that still stands on a token
// then returns null, as does a chain that leads nowhere.
CDiagramItem* CEventDiagram::ChainEnd(CDiagramItem* box) const {
  CDiagramItem* b = box != nullptr ? box->targetItem : nullptr;
  for (std::size_t guard = 0; b != nullptr && b->kind == kKindToken && guard <= drawing_.size(); ++guard)
    b = b->targetItem;
  return b != nullptr && b->kind == kKindToken ? nullptr : b;
}

// Reads a missing box or an unresolved action (-1) as 0, so callers can store the result directly.
int CEventDiagram::ActionOf(CDiagramItem* box) const { return box != nullptr ? std::max(box->resolvedAction, 0) : 0; }

// The one place where a link changes after Build: it moves the count from the old target to the
// new one and keeps enabledBy matching. A null target unlinks the box. resolvedAction is left
// alone, so the caller has to set it.
void CEventDiagram::Retarget(CDiagramItem* box, CDiagramItem* target) {
  CDiagramItem* old = box->targetItem;
  if (old != nullptr) {
    --old->refCount;
    // Cleared only if it names this box, since another token may have become the enabling one in
    // the meantime.
    if (old->enabledBy == box) old->enabledBy = nullptr;
  }
  box->targetItem = target;
  box->targetId = target != nullptr ? target->itemId : 0;
  if (target != nullptr) {
    ++target->refCount;
    if (target->kind == kKindToken) target->enabledBy = box;
  }
}

void CEventDiagram::SetLink(CDiagramItem* s, CDiagramItem* t) {
  // Here s is itself enabled by a token p, so a new target for s also changes what p leads to. The
  // chain ends must be read before the links are altered.
  if (s->kind == kKindToken && s->enabledBy != nullptr) {
    CDiagramItem* p = s->enabledBy;
    if (t != nullptr && (t->kind == kKindFilter || t->kind == kKindRestart || t->kind == kKindCounter)) {
      // Released: the enabling token takes over what this one led to.
      CDiagramItem* end = ChainEnd(s);
      s->enabledBy = nullptr;
      Retarget(p, end);
      p->resolvedAction = ActionOf(end);
    } else if (t == p) {
      s->enabledBy = nullptr;
      CDiagramItem* end = ChainEnd(p);
      Retarget(p, end);
      p->resolvedAction = ActionOf(end);
    } else if (t != nullptr) {
      p->resolvedAction = t->kind == kKindToken ? ActionOf(ChainEnd(t)) : ActionOf(t);
    } else {
      p->resolvedAction = 0;
    }
  } else if (s->kind == kKindToken && t != nullptr && t->kind == kKindToken) {
    // An enabled token can only trigger.
    if ((t->resolvedAction == 3 && t != filter_.get()) || (t->resolvedAction == 4 && t != restart_.get())) {
      Retarget(t, trigger_.get());
      t->resolvedAction = 2;
    } else {
      CDiagramItem* end = ChainEnd(t);
      // If t leads to a further token, it is linked straight to the end of that chain, which keeps
      // chains short: t to u to Trigger becomes t to Trigger.
      if (end != nullptr && end != t->targetItem) Retarget(t, end);
      t->resolvedAction = ActionOf(end);
    }
  }
  // Comes last because the steps above may have changed the action of t, which s now takes over.
  Retarget(s, t);
  s->resolvedAction = ActionOf(t);
}

// ------------------------------------------------------------------ layout

void CEventDiagram::Layout(int w, int h) {
  // All sizes follow from the widget: b is the row pitch, c the box height, q the gap between
  // groups, e the box width and f the centre of the left column. At 600 by 300 they are 27, 22,
  // 11, 120 and 80, which puts the right column's centre at 520.
  const int b = h / 11, c = 5 * b / 6, q = 13 * b / 30, e = w / 5, f = 2 * e / 3;
  // Coordinates name the centre of a box; at a normal height of 22 a tall box becomes 33 high.
  auto place = [e, c](CDiagramItem* box, int x, int y) {
    const int height = box->tall ? 3 * c / 2 : c;
    box->rect = QRect(x - e / 2, y - height / 2, e, height);
  };
  place(trigger_.get(), w - f, 7 * b);
  place(filter_.get(), w - f, 17 * b / 2);
  place(restart_.get(), w - f, 10 * b);
  if (!twoChannel_) {
    place(count1_.get(), w / 2, q / 2 + b / 2);
    place(count2_.get(), w / 2, q / 2 + b / 2 + b);
  }
  auto targetEnabled = [](const CDiagramItem* box) {
    return box->targetItem != nullptr && box->targetItem->enabledBy != nullptr;
  };
  int y = q / 2 + b / 2;
  // Stacks the events with one action in the left column. y is captured by reference, so each call
  // goes on below the previous group. Enabled tokens are skipped, as they go to the middle column,
  // and the gap flags leave a free row beside a box that enables one.
  auto column = [&](int action, bool gapAfterEnabled, bool gapBeforeEnabled) {
    for (const auto& ev : events_) {
      CEventItem* box = ev.get();
      if (box->enabledBy != nullptr || box->resolvedAction != action) continue;
      if (gapBeforeEnabled && targetEnabled(box)) y += b;
      place(box, f, y);
      y += b;
      if (gapAfterEnabled && targetEnabled(box)) y += b;
    }
  };
  column(5, false, false);
  column(6, false, false);
  y += q;
  column(2, true, false);
  y += q;
  column(0, false, false);
  y += q;
  column(3, false, true);
  y += q;
  column(4, false, true);
  // Starts below the two counter rows, whether or not the counters are shown: 72 at a height of
  // 300.
  int middle = q / 2 + b / 2 + 2 * b;
  for (const auto& ev : events_) {
    CEventItem* box = ev.get();
    if (box->enabledBy == nullptr) continue;
    // The centre the enabling box was placed at (QRect::center() lies one
    // pixel higher for an even height).
    const QRect& by = box->enabledBy->rect;
    // An enabled token sits level with the box that enables it, unless that row is already taken;
    // then it moves down. The enabling boxes must therefore have been placed first.
    const int at = std::max(middle, by.top() + by.height() / 2);
    place(box, w / 2, at);
    middle = at + b;
  }
}

void CEventDiagram::resizeEvent(QResizeEvent*) {
  if (built_) Layout(width(), height());
}

// ------------------------------------------------------------------- mouse

CDiagramItem* CEventDiagram::HitTest(QPoint p) const {
  // Searched from the end so that where boxes overlap, the one painted last, and so on top, is
  // hit.
  for (auto it = drawing_.rbegin(); it != drawing_.rend(); ++it)
    if ((*it)->rect.contains(p)) return *it;
  return nullptr;
}

void CEventDiagram::Hint(const std::string& text) {
  if (setHint) setHint(text);
}

void CEventDiagram::UpdateHint() {
  // The cases are tested by rank: empty ground, then a menu icon, then linking in progress, then
  // plain hovering. A single blank clears the hint line.
  if (hover_ == nullptr) {
    Hint(highlighted_ != nullptr && source_ != nullptr ? "Move mouse to new output icon for this event" : " ");
  } else if (overIcon_) {
    Hint("Left-click to get this icon's pop-up menu");
  } else if (source_ != nullptr) {
    Hint(CanLink(source_, hover_) ? "Left-click to set event output" : "Move mouse to new output icon for this event");
  } else {
    Hint(CanBeSource(hover_) ? "Click on this icon to change its output" : " ");
  }
}

void CEventDiagram::MouseMove(QPoint p) {
  if (!built_) return;
  CDiagramItem* box = HitTest(p);
  // While linking, each move redraws the line, even if the mouse stays over the same box; the rest
  // of the work is skipped then.
  if (source_ != nullptr && dragFrom_.x() >= 0) {
    dragTo_ = p;
    update();
  }
  const bool overIcon = box != nullptr && box->icon.contains(p);
  if (overIcon != overIcon_) {
    overIcon_ = overIcon;
    UpdateHint();
  }
  if (box == hover_) return;
  if (highlighted_ != nullptr && highlighted_ != source_) highlighted_->highlighted = false;
  // The highlight falls back to the source, which stays lit during linking, and moves on only to a
  // box that can take the link or, when not linking, start one.
  highlighted_ = source_;
  hover_ = box;
  if (box != nullptr && (source_ != nullptr ? CanLink(source_, box) : CanBeSource(box))) {
    box->highlighted = true;
    highlighted_ = box;
  }
  UpdateHint();
  update();
}

void CEventDiagram::LeftDown(QPoint p) {
  if (!built_) return;
  CDiagramItem* box = HitTest(p);
  // The icon is tested first, so a press on it opens the menu and neither starts nor completes a
  // link.
  if (box != nullptr && box->icon.contains(p)) {
    ShowMenu(box, p);
    return;
  }
  // The second press of a click, move, click sequence. source_ stays set here; LeftUp ends the
  // linking when the button is released over a valid target.
  if (source_ != nullptr) {
    if (box != nullptr && CanLink(source_, box)) {
      SetLink(source_, box);
      Layout(width(), height());
      for (CDiagramItem* b : drawing_) b->highlighted = false;
      highlighted_ = nullptr;
      update();
    }
    return;
  }
  if (CanBeSource(box)) {
    source_ = box;
    box->highlighted = true;
    highlighted_ = box;
    // A non-negative x marks the line as active; (-1, -1) stands for no line.
    dragFrom_ = box->rect.center();
    dragTo_ = p;
    UpdateHint();
    update();
  }
}

void CEventDiagram::LeftUp(QPoint p) {
  if (!built_ || source_ == nullptr) return;
  CDiagramItem* box = HitTest(p);
  // Releasing anywhere but on a valid target keeps source_, so after a plain click on a box the
  // link can be finished by a second click as well as by dragging.
  if (box == nullptr || !CanLink(source_, box)) return;
  SetLink(source_, box);
  Layout(width(), height());
  for (CDiagramItem* b : drawing_) b->highlighted = false;
  source_ = highlighted_ = nullptr;
  dragFrom_ = dragTo_ = QPoint(-1, -1);
  UpdateHint();
  update();
}

// Gives up the link in progress without changing any box's target.
void CEventDiagram::RightDown() {
  if (source_ != nullptr) source_->highlighted = false;
  source_ = nullptr;
  dragFrom_ = dragTo_ = QPoint(-1, -1);
  update();
}

void CEventDiagram::mouseMoveEvent(QMouseEvent* e) { MouseMove(e->position().toPoint()); }

void CEventDiagram::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) LeftDown(e->position().toPoint());
  else if (e->button() == Qt::RightButton) RightDown();
}

void CEventDiagram::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) LeftUp(e->position().toPoint());
}

bool CEventDiagram::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    // Later entries lie on top of earlier ones, so the search runs backwards: the output marker's
    // text wins over the tip of the box around it.
    for (auto it = tools_.rbegin(); it != tools_.rend(); ++it) {
      if (it->rect.contains(help->pos())) {
        QToolTip::showText(help->globalPos(), platform::ToQString(it->text), this);
        return true;
      }
    }
    QToolTip::hideText();
    e->ignore();
    return true;
  }
  return QWidget::event(e);
}

// ------------------------------------------------------------------- menus

std::vector<DiagramMenuEntry> CEventDiagram::MenuOf(const CDiagramItem* box) const {
  std::vector<DiagramMenuEntry> menu;
  // The heading is greyed and has command 0. The filter gets a fixed title because its name
  // changes with the polarity.
  DiagramMenuEntry title{box == filter_.get() ? "Filter Polarity" : box->name, 0};
  title.grayed = true;
  menu.push_back(title);
  DiagramMenuEntry separator;
  separator.separator = true;
  menu.push_back(separator);
  box->FillMenu(menu);
  return menu;
}

void CEventDiagram::ShowMenu(CDiagramItem* box, QPoint at) {
  QMenu menu(this);
  // Submenus are filled by the same function; a std::function is used because a lambda held in an
  // auto variable cannot call itself by name.
  std::function<void(QMenu&, const std::vector<DiagramMenuEntry>&)> fill = [&](QMenu& m,
                                                                               const std::vector<DiagramMenuEntry>& es) {
    for (const DiagramMenuEntry& e : es) {
      if (e.separator) {
        m.addSeparator();
      } else if (!e.sub.empty()) {
        QMenu* sub = m.addMenu(platform::ToQString(e.text));
        sub->setEnabled(!e.grayed);
        fill(*sub, e.sub);
      } else {
        QAction* a = m.addAction(platform::ToQString(e.text));
        a->setData(e.command);
        a->setEnabled(!e.grayed);
        // Only the current choice is made checkable, so the other entries show no empty check
        // mark.
        a->setCheckable(e.checked);
        a->setChecked(e.checked);
      }
    }
  };
  fill(menu, MenuOf(box));
  QAction* chosen = menu.exec(mapToGlobal(at));
  // Null means the menu was dismissed, and 0 marks entries that carry no command.
  if (chosen != nullptr && chosen->data().toInt() != 0) RunCommand(box, chosen->data().toInt());
}

void CEventDiagram::RunCommand(CDiagramItem* box, int command) {
  switch (command) {
    case kCmdChangeCounter: {
      auto* counter = dynamic_cast<CCounterItem*>(box);
      if (counter == nullptr) return;
      int value = counter->count;
      bool ok;
      // An installed askCounterValue replaces the dialog; either way the counter changes only when
      // the answer was accepted.
      if (askCounterValue) {
        ok = askCounterValue(value);
      } else {
        CCounterValueDlg dialog(value, this);
        ok = dialog.DoModal() == platform::IDOK;
        value = dialog.Value();
      }
      if (ok) counter->SetCount(value);
      break;
    }
    case kCmdToggleOutput:
      if (auto* ev = dynamic_cast<CEventItem*>(box); ev != nullptr && ev->HasMenuIcon()) ev->output = !ev->output;
      break;
    case kCmdOutputOnly:
      if (auto* ev = dynamic_cast<CEventItem*>(box); ev != nullptr && ev->HasMenuIcon()) {
        // The event keeps its output but loses its target. Its action becomes 0, which moves it to
        // another group of the left column, hence the new layout.
        ev->output = true;
        SetLink(ev, nullptr);
        Layout(width(), height());
      }
      break;
    case kCmdPulseHigh:
      externalOutputForm = 0;
      platform::MessageBox(kPulseHighWarning, platform::MB_OK | platform::MB_ICONWARNING, "Trigger IN Caution");
      break;
    case kCmdPulseLow: externalOutputForm = 1; break;
    case kCmdToggleForm: externalOutputForm = 2; break;
    case kCmdFilterIn: filter_->SetPolarity(0); break;
    case kCmdFilterOut: filter_->SetPolarity(1); break;
    default: break;
  }
  update();
}

// ----------------------------------------------------------------- drawing

void CEventDiagram::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Draw(painter);
}

bool CEventDiagram::SegmentCrosses(QPoint a, QPoint b, const QRect& r) const {
  // Each bit marks one side of the rectangle on which the point lies outside; 0 means inside. If
  // both ends share a bit, as with two points left of it, the segment cannot touch the rectangle.
  auto code = [&r](QPoint p) {
    int c = 0;
    if (p.x() < r.left()) c |= 1;
    if (p.x() > r.right()) c |= 2;
    if (p.y() < r.top()) c |= 4;
    if (p.y() > r.bottom()) c |= 8;
    return c;
  };
  const int ca = code(a), cb = code(b);
  if (ca == 0 || cb == 0) return true;
  if ((ca & cb) != 0) return false;
  // Not conclusive: walk the segment (Bresenham) until a point is inside.
  int x = a.x(), y = a.y();
  const int dx = std::abs(b.x() - x), dy = -std::abs(b.y() - y);
  const int sx = x < b.x() ? 1 : -1, sy = y < b.y() ? 1 : -1;
  int err = dx + dy;
  while (true) {
    if (r.contains(x, y)) return true;
    if (x == b.x() && y == b.y()) return false;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void CEventDiagram::Draw(QPainter& painter) {
  // The tooltip areas are rebuilt with every painting, so they match the current layout and do not
  // pile up.
  tools_.clear();
  EraseDiagramBackground(painter, rect());
  painter.setPen(Qt::black);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  for (CDiagramItem* box : drawing_) DrawBox(painter, box);
  if (source_ != nullptr && dragFrom_.x() >= 0 && dragTo_.x() >= 0) DrawRubberLine(painter, dragFrom_, dragTo_);
}

void CEventDiagram::DrawBox(QPainter& painter, CDiagramItem* box) {
  const QRect r = box->rect;
  if (r.isEmpty()) return;
  painter.setPen(Qt::NoPen);
  painter.setBrush(box->highlighted ? ToQColor(0x00FFFF) : QColor(Qt::black));
  painter.drawRoundedRect(r, 6, 6);
  // The coloured box is drawn over the black or yellow one, and what is left uncovered forms the
  // frame, wider when highlighted.
  const int shrink = box->highlighted ? (r.height() < 20 ? 2 : 3) : 1;
  painter.setBrush(ToQColor(box->colour));
  painter.drawRoundedRect(r.adjusted(shrink, shrink, -shrink, -shrink), 6, 6);
  const QString name = platform::ToQString(box->name);
  const QFont base = painter.font();
  // Low boxes scale the caption to eight tenths of their height, so 15 gives 12; from 20 pixels on
  // it stays at 14.
  const int height = r.height() < 20 ? r.height() * 8 / 10 : 14;
  // The divisors make up for the tall boxes' extra height: a normal box of 22 and a tall one of 33
  // both get an icon of 11 pixels.
  const int side = box->HasMenuIcon() ? (box->tall ? r.height() / 3 : r.height() / 2) : 0;
  // The name is centred in the box; where the menu icon in the top-left
  // corner would cover its start, it is centred in the room right of the
  // icon instead.
  QRect room = r;
  painter.setFont(BoxCaptionFont(base, height, name, r.width()));
  if (side > 0) {
    const int iconEnd = r.left() + 2 + side + 2;
    // For a box 120 wide with an icon of 11, the icon's room ends 15 pixels from the left edge and
    // the centre lies at 59. A name 80 wide starts at 19 and stays centred; one 100 wide would
    // start at 9 and is moved.
    if (r.center().x() - painter.fontMetrics().horizontalAdvance(name) / 2 < iconEnd) {
      room.setLeft(iconEnd);
      painter.setFont(BoxCaptionFont(base, height, name, room.width()));
    }
  }
  painter.setPen(ToQColor(ContrastTextColor(box->colour)));
  painter.drawText(room, Qt::AlignCenter | Qt::TextSingleLine, name, &box->caption);
  if (!box->tip.empty()) tools_.push_back({r, box->tip});
  if (side > 0) {
    box->icon = QRect(r.left() + 2, r.top() + 2, side, side);
    painter.setPen(Qt::black);
    painter.setBrush(ToQColor(0xFFFF00));
    painter.drawRoundedRect(box->icon, 2, 2);
    for (int i = 1; i <= 4; ++i) {
      const int y = box->icon.top() + i * side / 5;
      painter.drawLine(box->icon.left() + 2, y, box->icon.right() - 2, y);
    }
  } else {
    // Emptied so that the mouse code finds no icon here.
    box->icon = QRect();
  }
  CDiagramItem* target = box->targetItem;
  // A counter's standing link to the trigger is hidden until some event leads to the counter.
  if (target != nullptr && !(box->kind == kKindCounter && box->refCount == 0)) {
    painter.setPen(Qt::black);
    const QPoint from = box->RightAnchor();
    const QPoint stub(r.right() + r.width() / 3, from.y());
    painter.drawLine(from, stub);
    QPoint at = stub;
    // The first box in the way, in drawing order, is passed by running level beyond its right edge
    // before turning to the target; further boxes are not tested.
    for (CDiagramItem* other : drawing_) {
      if (other == box || other == target || other->rect.isEmpty()) continue;
      if (SegmentCrosses(stub, target->LeftAnchor(), other->rect)) {
        const QPoint detour(other->rect.right() + other->rect.width() / 3, stub.y());
        painter.drawLine(stub, detour);
        at = detour;
        break;
      }
    }
    painter.drawLine(at, target->LeftAnchor());
    const int half = std::max(r.width() / 24, 1);
    const int mid = (from.x() + stub.x()) / 2;
    QPolygon arrow;
    arrow << QPoint(stub.x(), from.y()) << QPoint(mid, from.y() - half) << QPoint(mid, from.y() + half);
    painter.setBrush(Qt::black);
    painter.drawPolygon(arrow);
  }
  box->DrawExtras(painter);
}

// ------------------------------------------------------------ dialog 205

namespace {
using dialog_controls::C;
using platform::ControlKind;
}  // namespace

CCounterValueDlg::CCounterValueDlg(int value, QWidget* parent)
    : platform::Dialog(platform::DialogTemplate{205, "Input Counter Value", {},
                                                {C(0, ControlKind::Static, "Input Counter Value (1..15):"),
                                                 platform::Beside(C(1276, ControlKind::Edit, "")),
                                                 C(platform::IDOK, ControlKind::DefButton, "OK"),
                                                 C(platform::IDCANCEL, ControlKind::Button, "Cancel")}},
                       parent),
      value_(value) {
  // Room for the two digits of a value.
  if (QWidget* edit = GetDlgItem(1276)) edit->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
}

bool CCounterValueDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  SetDlgItemInt(1276, value_);
  return true;
}

// Accepts 1 to 15. An entry of 20 is replaced by 15 and the dialog stays open; value_ changes only
// when an entry is accepted.
void CCounterValueDlg::OnOK() {
  const int value = GetDlgItemInt(1276);
  if (value <= 0 || value >= 16) {
    // Put back into range; the user sees the value and may press OK again.
    SetDlgItemInt(1276, value <= 0 ? 1 : 15);
    return;
  }
  value_ = value;
  EndDialog(platform::IDOK);
}

}  // namespace legacy
