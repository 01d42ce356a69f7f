/*
 * Turns the enabled events of a recording's options into a graph of boxes, each with at most one
 * target, and turns the edited graph back into event links and action numbers. Build makes the
 * boxes, restores links, computes actions and then applies the limits on sequences and filter use;
 * WriteBack recomputes the actions, stores them and clears the diagram. The edges live in target,
 * incoming and predecessor, which depend on each other, so links are changed through Connect,
 * which relies on Link and ComputeAction. Walks along the links carry a guard count, so that a
 * loop in the links cannot hang them.
 */
#include "device/dialogs/CRecActionsDiagram.h"

#include <algorithm>

#include <QLabel>

#include "device/CCoreRecOptions.h"
#include "device/dialogs/RecEventColours.h"
#include "platform/core/Text.h"
#include "platform/ui/QtSupport.h"

namespace {

// Red sits in the lowest byte, so Rgb(0, 0, 128) gives 0x800000.
constexpr COLORREF Rgb(int r, int g, int b) {
  return static_cast<COLORREF>(r | (g << 8) | (b << 16));
}
constexpr COLORREF kGrey = Rgb(198, 198, 198);
constexpr int kPlaceholderKind = 0, kTriggerKind = 1, kFilterKind = 2, kRestartKind = 3, kCounterKind = 4;
// Event boxes a chain may hold (counters not counted) before it is cut.
constexpr int kMaxChain = 7;

bool IsIn(int kind, std::initializer_list<int> kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The box kind of an event from its option words C, D, E and F.
int EventKind(const CRecEvent& e) {
  // A nonzero word D yields exactly the event kinds that IsChainable accepts. Example: D nonzero,
  // C nonzero, E zero and F = 2 gives kNotE[2], kind 21.
  const bool c = e.Get(CRecEvent::kWordC) != 0;
  const int d = e.Get(CRecEvent::kWordD);
  const bool wordE = e.Get(CRecEvent::kWordE) != 0;
  const int f = e.Get(CRecEvent::kWordF);
  // Values of F outside 0 to 2 count as 0, which keeps the table index in range.
  const int fi = f >= 0 && f <= 2 ? f : 0;
  if (d == 0) {
    if (!c) return wordE ? 6 : 22;
    static const int kE[] = {7, 14, 16}, kNotE[] = {23, 15, 17};
    return wordE ? kE[fi] : kNotE[fi];
  }
  if (!c) return wordE ? 11 : 25;
  static const int kE[] = {8, 18, 20}, kNotE[] = {24, 19, 21};
  return wordE ? kE[fi] : kNotE[fi];
}

}  // namespace

// ---- boxes ---------------------------------------------------------------------------

CFilterNode::CFilterNode() : CDiagramNode(CRecActionsDiagram::kFilterId, kFilterKind, Rgb(0, 0, 128), "Filter", 3) {
  SetPolarity(1);
}

// Pass 0 or 1: IsFilterIn and IsFilterOut compare extra with exactly these values, and Accepts
// builds its filter rules on them.
void CFilterNode::SetPolarity(int polarity) {
  extra = polarity;
  caption = polarity == 0 ? "Filter In" : "Filter Out";
}

CCounterNode::CCounterNode(int id, const char* baseCaption, int action)
    : CDiagramNode(id, kCounterKind, Rgb(128, 0, 196), baseCaption, action), base_(baseCaption) {
  loadedTarget = CRecActionsDiagram::kTriggerId;
  SetValue(0);
}

// The value is kept as given even outside 1 to 65535; just the caption changes, so 0 shows "Count1
// (undef)" and 12 shows "Count1 (12)".
void CCounterNode::SetValue(int value) {
  value_ = value;
  caption = value >= 1 && value <= 65535 ? platform::StrFormat("%s (%d)", base_.c_str(), value) : base_ + " (undef)";
}

CTriggerNode::CTriggerNode(int outputMode)
    : COutputEventNode(CRecActionsDiagram::kTriggerId, kTriggerKind, Rgb(0, 0, 0), "Trigger", 2) {
  // Here extra holds the output mode, not a flag; the class overrides ExternalOutputFlag to return
  // 0 so that the mode is not taken for one.
  extra = outputMode;
}

// ---- diagram -------------------------------------------------------------------------

CRecActionsDiagram::CRecActionsDiagram(QWidget* parent)
    : QWidget(parent),
      trigger_(std::make_unique<CTriggerNode>(1)),
      filter_(std::make_unique<CFilterNode>()),
      restart_(std::make_unique<CDiagramNode>(kRestartId, kRestartKind, Rgb(0, 128, 0), "Restart", 4)),
      place1_(std::make_unique<CDiagramNode>(-1, kPlaceholderKind, kGrey, "", -1)),
      place2_(std::make_unique<CDiagramNode>(-2, kPlaceholderKind, kGrey, "", -1)),
      count1_(std::make_unique<CCounterNode>(CRecEvent::kCounterA, "Count1", 5)),
      count2_(std::make_unique<CCounterNode>(CRecEvent::kCounterB, "Count2", 6)) {
  // Without tracking, Qt sends move events only while a button is held, and hovering would go
  // unnoticed.
  setMouseTracking(true);
  trigger_->tall = filter_->tall = restart_->tall = true;
  Clear();
}

CRecActionsDiagram::~CRecActionsDiagram() = default;

// The event boxes are destroyed here, so the raw pointers to them are dropped as well. Pointers a
// caller got from Boxes, EventBoxes or Picked may dangle afterwards.
void CRecActionsDiagram::Clear() {
  hover_ = highlighted_ = picked_ = nullptr;
  overMenuButton_ = false;
  bandFrom_ = bandTo_ = QPoint(-1, -1);
  events_.clear();
  eventBoxes_.clear();
  wordC_.clear();
  // The fixed boxes outlive a Clear and may still point at destroyed event boxes, so their links
  // are reset too. Counter values are left as they are.
  for (CDiagramNode* n : {static_cast<CDiagramNode*>(trigger_.get()), static_cast<CDiagramNode*>(filter_.get()),
                          restart_.get(), place1_.get(), place2_.get(), static_cast<CDiagramNode*>(count1_.get()),
                          static_cast<CDiagramNode*>(count2_.get())}) {
    n->target = n->predecessor = nullptr;
    n->incoming = 0;
    n->highlight = false;
  }
  drawing_ = {trigger_.get(), filter_.get(), restart_.get(), place1_.get(), place2_.get(), count1_.get(),
              count2_.get()};
  built_ = false;
  options_ = nullptr;
}

CDiagramNode* CRecActionsDiagram::Find(int id) const {
  for (CDiagramNode* n : drawing_)
    if (n->id == id) return n;
  return nullptr;
}

void CRecActionsDiagram::SetCounterValue(int index, int value) { (index == 0 ? count1_ : count2_)->SetValue(value); }
int CRecActionsDiagram::GetCounterValue(int index) const { return (index == 0 ? count1_ : count2_)->Value(); }

const char* CRecActionsDiagram::ActionName(int action) {
  switch (action) {
    case ACT_NO: return "ACT_NO";
    case ACT_TRIG: return "ACT_TRIG";
    case ACT_FILT: return "ACT_FILT";
    case ACT_RESTART: return "ACT_RESTART";
    case ACT_CNT1: return "ACT_CNT1";
    case ACT_CNT2: return "ACT_CNT2";
    case ACT_ENABLE: return "ACT_ENABLE";
    case ACT_WAIT_TRIG: return "ACT_WAIT_TRIG";
    case ACT_WAIT_ENABLE: return "ACT_WAIT_ENABLE";
    default: return "ACT_UNKNOWN";
  }
}

void CRecActionsDiagram::Build(CCoreRecOptions& options) {
  Clear();
  options_ = &options;
  count1_->SetValue(options.GetCounterValue(CRecEvent::kCounterA));
  count2_->SetValue(options.GetCounterValue(CRecEvent::kCounterB));
  for (const CRecEvent& e : options.CurrentEvents()) {
    const int id = e.GetId();
    // Counter events get no event box, since count1_ and count2_ already stand for them; Build
    // reads their links separately below.
    if (e.GetAction() == -1 || !e.IsEnabled() || id >= CRecEvent::kCounterA) continue;
    if (e.IsOutputLine() && e.GetAction() == 0 && e.GetOwner() == 0) continue;
    const bool canDrive = options.CanDriveExternalOutput(id);
    auto box = std::make_unique<CEventNode>(id, EventKind(e), RecEventColour(options, id), options.GetEventName(id),
                                            canDrive);
    box->extra = canDrive && e.IsExternalOutputOn() ? 1 : 0;
    // A stored link wins over the action number. Without one, the numbers reverse what WriteBack
    // stores: 2 and 5 mean Trigger, 3 Filter, 7 Restart; others leave 0 for RestoreLink to decide.
    if (e.GetLinked() != 0) {
      box->loadedTarget = e.GetLinked();
    } else {
      switch (e.GetAction()) {
        case 2:
        case 5: box->loadedTarget = kTriggerId; break;
        case 3: box->loadedTarget = kFilterId; break;
        case 7: box->loadedTarget = kRestartId; break;
        default: box->loadedTarget = 0; break;
      }
    }
    wordC_.push_back(e.Get(CRecEvent::kWordC));
    eventBoxes_.push_back(box.get());
    // The raw pointers stay valid when events_ grows, because moving a unique_ptr does not move
    // the box it owns.
    drawing_.push_back(box.get());
    events_.push_back(std::move(box));
  }
  for (CCounterNode* c : {count1_.get(), count2_.get()}) {
    const CRecEvent* e = options.FindEvent(c->id);
    c->loadedTarget = e != nullptr && e->GetLinked() != 0 ? e->GetLinked() : kTriggerId;
  }
  outputMode_ = options.GetExternalOutputMode();
  pulseWidth_ = options.GetExternalOutputPulseWidth();
  // Must be set before MoveRejectedFilterBoxes runs, as Accepts lets some kinds into the filter
  // for one polarity only.
  filter_->SetPolarity(options.Get(CCoreRecOptions::kFilterPolarity) == 0 ? 0 : 1);

  // Counters come last: Accepts lets a counter lead to an event box only if the counter's
  // predecessor could too, and that predecessor is known only once the event boxes are linked.
  for (CDiagramNode* n : drawing_)
    if (!n->IsCounter()) RestoreLink(n);
  RestoreLink(count1_.get());
  RestoreLink(count2_.get());
  // Needs the complete set of links, since the waiting actions depend on predecessors.
  for (CDiagramNode* n : drawing_) ComputeAction(n);
  for (CCounterNode* c : {count1_.get(), count2_.get()}) {
    if (c->predecessor == nullptr && IsChainable(c->target)) Connect(c, trigger_.get());
  }
  SequenceLimit(nullptr);
  // The first box in event order that goes to the filter serves as the reference; one pass
  // compares all the others with it.
  for (CDiagramNode* n : eventBoxes_) {
    if (n->target == filter_.get()) {
      FilterCompatibilityPass(n);
      break;
    }
  }
  MoveRejectedFilterBoxes();
  // Must precede Relayout, which returns at once while built_ is false.
  built_ = true;
  Relayout();
  RefreshStatus();
}

// Id 0 falls back to the trigger unless the box drives the external output, in which case it stays
// unlinked. Fixed ids are taken without asking Accepts. Any other id needs a box that nothing
// feeds yet, so the first claimant in drawing order gets it and later ones go to the trigger.
// kTooMany is let through here, so a stored chain is not cut for its length.
void CRecActionsDiagram::RestoreLink(CDiagramNode* box) {
  const int id = box->loadedTarget;
  CDiagramNode* target = nullptr;
  if (id == 0) {
    if (box->ExternalOutputFlag() == 0 && Accepts(box, trigger_.get()) == kYes) target = trigger_.get();
  } else if (id >= 1000 && id <= 1004) {
    target = Find(id);
    if (target != nullptr && (target->kind == kPlaceholderKind)) target = nullptr;
  } else {
    CDiagramNode* t = Find(id);
    if (t != nullptr && t->incoming == 0 && Accepts(box, t) != kNo) {
      target = t;
    } else {
      target = trigger_.get();
    }
  }
  Link(box, target);
}

// Changes one edge and the two counts, but leaves the old target's predecessor untouched; Connect
// clears that where needed. Only chainable targets record a predecessor, since fixed boxes may be
// fed by many.
void CRecActionsDiagram::Link(CDiagramNode* box, CDiagramNode* target) {
  if (box->target != nullptr) box->target->incoming = std::max(0, box->target->incoming - 1);
  box->target = target;
  if (target != nullptr) {
    ++target->incoming;
    if (IsChainable(target)) target->predecessor = box;
  }
}

bool CRecActionsDiagram::IsChainable(const CDiagramNode* n) const {
  if (n == nullptr) return false;
  if (n->IsCounter()) return true;
  return n->IsEventBox() && IsIn(n->kind, {8, 11, 18, 19, 20, 21, 24, 25});
}

bool CRecActionsDiagram::IsPickable(const CDiagramNode* n) const {
  return n != nullptr && (n->IsEventBox() || (n->IsCounter() && n->incoming > 0));
}

// A box counts as reachable from itself.
bool CRecActionsDiagram::Reachable(const CDiagramNode* from, const CDiagramNode* to) const {
  int guard = static_cast<int>(drawing_.size()) + 1;
  for (const CDiagramNode* x = from; x != nullptr && guard-- > 0; x = x->target)
    if (x == to) return true;
  return false;
}

bool CRecActionsDiagram::AcceptsAsChain(const CDiagramNode* t, const CDiagramNode* s) const {
  if (!IsChainable(t) || !IsChainable(s)) return false;
  // Refuses a counter behind another counter, and behind the chainable event kinds whose word E is
  // zero.
  if (t->IsCounter() && IsIn(s->kind, {4, 19, 21, 24, 25})) return false;
  return true;
}

CRecActionsDiagram::Acceptance CRecActionsDiagram::Accepts(const CDiagramNode* s, const CDiagramNode* t) const {
  if (s == nullptr || t == nullptr || s == t) return kNo;
  // Counts the event boxes from s back to the head of its chain, skipping counters. With six the
  // target becomes the seventh and may pass; with seven the answer is kTooMany. Boxes after the
  // target are not counted.
  if (t->IsEventBox() && IsChainable(t) && !Reachable(t, s)) {
    int count = 0;
    int guard = static_cast<int>(drawing_.size()) + 1;
    for (const CDiagramNode* x = s; x != nullptr && guard-- > 0; x = x->predecessor)
      if (!x->IsCounter()) ++count;
    if (count >= kMaxChain) return kTooMany;
  }
  const bool toTrigger = t == trigger_.get(), toFilter = t == filter_.get(), toRestart = t == restart_.get();
  const bool toCounter = t->IsCounter();
  const bool filterIn = toFilter && filter_->IsFilterIn(), filterOut = toFilter && filter_->IsFilterOut();
  // A box inside a chain may go on to the trigger or another chain box; the filter and restart are
  // open to chainable kinds only without a predecessor.
  const bool noPred = s->predecessor == nullptr;
  bool ok = false;
  switch (s->kind) {
    case 4:
      if (Reachable(t, s)) return kNo;
      // A counter that nothing feeds has a null predecessor, which AcceptsAsChain refuses, leaving
      // it just the trigger and the placeholders.
      ok = toTrigger || t->kind == kPlaceholderKind || (AcceptsAsChain(t, s) && AcceptsAsChain(t, s->predecessor));
      break;
    case 22: ok = toTrigger || toRestart; break;
    case 6: ok = toTrigger || toRestart || toCounter; break;
    case 7: ok = toTrigger || toFilter || toRestart || toCounter; break;
    case 8:
    case 24: ok = toTrigger || AcceptsAsChain(t, s) || (noPred && (toFilter || toRestart)); break;
    case 11:
    case 25: ok = toTrigger || AcceptsAsChain(t, s) || (noPred && toRestart); break;
    case 14: ok = toTrigger || filterIn || toRestart || toCounter; break;
    case 15: ok = toTrigger || filterIn || toRestart; break;
    case 16: ok = toTrigger || filterOut || toRestart || toCounter; break;
    case 17: ok = toTrigger || filterOut || toRestart; break;
    case 18:
    case 19: ok = toTrigger || AcceptsAsChain(t, s) || (noPred && (filterIn || toRestart)); break;
    case 20:
    case 21: ok = toTrigger || AcceptsAsChain(t, s) || (noPred && (filterOut || toRestart)); break;
    case 23: ok = toTrigger || toFilter || toRestart; break;
    default: ok = false; break;
  }
  return ok ? kYes : kNo;
}

void CRecActionsDiagram::ComputeAction(CDiagramNode* box) {
  // The fixed boxes keep the action given in their constructors.
  if (box == nullptr || box == trigger_.get() || box == filter_.get() || box == restart_.get()) return;
  const CDiagramNode* t = box->target;
  // A counter and the event feeding it form one step, so a counter waits only if that event has a
  // predecessor. A to Count1 to Trigger gives the counter ACT_TRIG; A to B to Count1 to Trigger
  // gives ACT_WAIT_TRIG.
  const bool waits = box->IsCounter() ? (box->predecessor != nullptr && box->predecessor->predecessor != nullptr)
                                      : box->predecessor != nullptr;
  if (t == nullptr || t->id == 0 || t->kind == kPlaceholderKind) {
    box->action = ACT_NO;
  } else if (t == trigger_.get()) {
    box->action = waits ? ACT_WAIT_TRIG : ACT_TRIG;
  } else if (t == filter_.get()) {
    box->action = ACT_FILT;
  } else if (t == restart_.get()) {
    box->action = ACT_RESTART;
  } else if (t == count1_.get()) {
    box->action = ACT_CNT1;
  } else if (t == count2_.get()) {
    box->action = ACT_CNT2;
  } else {
    box->action = waits ? ACT_WAIT_ENABLE : ACT_ENABLE;
  }
  // A counter's waiting state depends on the box before its feeder, so it is refreshed whenever
  // the feeder is.
  if (t != nullptr && t->IsCounter()) ComputeAction(box->target);
}

void CRecActionsDiagram::Connect(CDiagramNode* box, CDiagramNode* target) {
  if (box == nullptr) return;
  // The target already leads to the box, so linking directly would close a loop. Example: in A to
  // B to C to Trigger, Connect(C, A) first joins B to the trigger, then links C to A, giving C to
  // A to B to Trigger.
  if (IsChainable(box) && target != nullptr && Reachable(target, box)) {
    // Take the box out of its chain first.
    CDiagramNode* former = box->target;
    Link(box, nullptr);
    if (CDiagramNode* p = box->predecessor) {
      box->predecessor = nullptr;
      if (former != nullptr && Accepts(p, former) != kNo) {
        Link(p, former);
      } else {
        Link(p, trigger_.get());
        if (former != nullptr) former->predecessor = nullptr;
      }
      ComputeAction(p);
    }
    ComputeAction(former);
  }
  CDiagramNode* current = box->target;
  // Link does not clear the old target's predecessor, so it is done here. In A to B to Trigger,
  // sending A to the trigger turns B from ACT_WAIT_TRIG to ACT_TRIG.
  if (current != target && current != nullptr && current->predecessor != nullptr) {
    current->predecessor = nullptr;
    Link(box, nullptr);
    ComputeAction(current);
  }
  Link(box, target);
  ComputeAction(box);
  ComputeAction(target);
}

CDiagramNode* CRecActionsDiagram::ChainHead(CDiagramNode* box) const {
  int guard = static_cast<int>(drawing_.size()) + 1;
  CDiagramNode* x = box;
  while (x != nullptr && x->predecessor != nullptr && guard-- > 0) x = x->predecessor;
  return x;
}

// A counter in between does not make a sequence by itself: A to Count1 to Trigger has no head,
// while A to Count1 to B does.
bool CRecActionsDiagram::IsSequenceHead(const CDiagramNode* n) const {
  if (!n->IsEventBox() || n->predecessor != nullptr || !IsChainable(n->target)) return false;
  if (n->target->IsCounter()) return IsChainable(n->target->target);
  return true;
}

// Leaves at most two sequences by sending the boxes of surplus ones to the trigger. The sequence
// holding the edited box is spared; of the others, the first in event order goes. With heads A, B
// and C and an edit in A, B's is dissolved.
void CRecActionsDiagram::SequenceLimit(CDiagramNode* edited) {
  for (CCounterNode* c : {count1_.get(), count2_.get()}) {
    if (c->predecessor == nullptr && IsChainable(c->target)) Connect(c, trigger_.get());
  }
  CDiagramNode* editedHead = edited != nullptr ? ChainHead(edited) : nullptr;
  std::vector<CDiagramNode*> dissolved;
  for (;;) {
    std::vector<CDiagramNode*> heads;
    for (CDiagramNode* n : eventBoxes_)
      if (IsSequenceHead(n) && std::find(dissolved.begin(), dissolved.end(), n) == dissolved.end())
        heads.push_back(n);
    if (heads.size() < 3) return;
    CDiagramNode* victim = nullptr;
    for (CDiagramNode* h : heads) {
      if (h != editedHead) {
        victim = h;
        break;
      }
    }
    if (victim == nullptr) return;
    // A head is chosen once at most, so the rounds end even if its links did not change.
    dissolved.push_back(victim);
    int guard = static_cast<int>(drawing_.size()) + 1;
    for (CDiagramNode* x = victim; x != nullptr && IsChainable(x) && x->target != nullptr && guard-- > 0;) {
      // Read before Connect, which overwrites the target.
      CDiagramNode* next = x->target;
      Connect(x, trigger_.get());
      x = next == trigger_.get() ? nullptr : next;
    }
  }
}

// The given box stays; boxes sharing its target whose word C clashes go to the trigger, or lose
// their link if it refuses them. With reference word 10, words 10, 2, 3 and 40 move while 11
// stays; with 40, only other 40s stay. A reference word outside the listed values moves nothing.
void CRecActionsDiagram::FilterCompatibilityPass(CDiagramNode* filtered) {
  if (filtered == nullptr || options_ == nullptr) return;
  auto wordOf = [this](const CDiagramNode* n) {
    const CRecEvent* e = options_->FindEvent(n->id);
    return e != nullptr ? e->Get(CRecEvent::kWordC) : 0;
  };
  const int we = wordOf(filtered);
  for (CDiagramNode* s : eventBoxes_) {
    if (s == filtered || s->target != filtered->target) continue;
    const int ws = wordOf(s);
    bool reconnect = false;
    if (we == 1) reconnect = ws == 2;
    else if (we == 2) reconnect = true;
    else if (we == 3) reconnect = ws > 1;
    else if (we >= 5 && we <= 34) reconnect = ws == we || ws == 2 || ws == 3 || (ws >= 37 && ws <= 66);
    else if (we >= 37 && we <= 66) reconnect = ws != we;
    if (reconnect) Connect(s, Accepts(s, trigger_.get()) == kYes ? trigger_.get() : nullptr);
  }
}

// After a switch to Filter Out, for example, a kind 14 box is refused by the filter and goes to
// the trigger.
void CRecActionsDiagram::MoveRejectedFilterBoxes() {
  for (CDiagramNode* n : eventBoxes_) {
    if (n->target == filter_.get() && Accepts(n, filter_.get()) == kNo)
      Connect(n, Accepts(n, trigger_.get()) == kYes ? trigger_.get() : nullptr);
  }
}

void CRecActionsDiagram::SetFilterPolarity(int polarity) {
  filter_->SetPolarity(polarity);
  MoveRejectedFilterBoxes();
  Relayout();
  update();
}

void CRecActionsDiagram::WriteBack(CCoreRecOptions& options) {
  // The stored numbers differ from the Action enum. Both counters become 4, and the linked id
  // tells them apart.
  auto eventAction = [](int action) {
    switch (action) {
      case ACT_TRIG: return 2;
      case ACT_FILT: return 3;
      case ACT_RESTART: return 7;
      case ACT_CNT1:
      case ACT_CNT2: return 4;
      case ACT_ENABLE: return 6;
      case ACT_WAIT_TRIG: return 5;
      case ACT_WAIT_ENABLE: return 8;
      default: return 0;
    }
  };
  for (CDiagramNode* box : eventBoxes_) {
    CRecEvent* e = options.FindEvent(box->id);
    if (e == nullptr || box->id >= CRecEvent::kCounterA) continue;
    ComputeAction(box);
    e->SetLinked(0);
    // Fixed boxes are not stored as links; the action number alone carries them, and Build turns
    // it back into the box.
    if (box->target != nullptr && box->target->id != 0 && !(box->target->id >= 1000 && box->target->id <= 1009))
      e->SetLinked(box->target->id);
    e->SetAction(eventAction(box->action));
    e->SetExternalOutput(box->ExternalOutputFlag() != 0);
  }
  for (CCounterNode* c : {count1_.get(), count2_.get()}) {
    ComputeAction(c);
    CRecEvent* e = options.FindEvent(c->id);
    if (e != nullptr) {
      const CDiagramNode* t = c->target;
      const bool fixed = t == trigger_.get() || t == filter_.get() || t == restart_.get();
      e->SetLinked(t == nullptr || fixed ? 0 : t->id);
      // An unfed counter has its event reset, while a fed one is enabled. The counter value is
      // stored afterwards in both cases.
      if (c->incoming > 0) {
        e->SetOwner(0);
        e->SetEnabled(true);
        int action = 2;
        switch (c->action) {
          case ACT_NO: action = 0; break;
          case ACT_ENABLE: action = 6; break;
          case ACT_WAIT_TRIG: action = 5; break;
          case ACT_WAIT_ENABLE: action = 8; break;
          default: action = 2; break;
        }
        e->SetAction(action);
      } else {
        e->Reset();
      }
    }
    options.SetCounterValue(c->id, c->Value());
  }
  options.Set(CCoreRecOptions::kFilterPolarity, filter_->extra);
  options.SetExternalOutputMode(outputMode_);
  options.SetExternalOutputPulseWidth(pulseWidth_);
  // Destroys the event boxes and forgets the options, so Build must run before the diagram can be
  // used again.
  Clear();
  update();
}

void CRecActionsDiagram::Relayout() {
  if (!built_) return;
  Layout(width(), height());
}
