/*
 * Times and compares two ways of stepping through the display units of a trace: the plain
 * GetNextDun and GetNextDunEx, which carries state from call to call. Both exist on the trace pool
 * and on the view settings, and each button picks one walk or a pair of them. Run reads the two
 * fields, wraps the chosen calls as step functions for CountUnits or Compare, and reports the
 * elapsed time and the units visited. One more button times repeated drawing of the view.
 */
#include "app/CTraPoolTestDlg.h"

#include <algorithm>
#include <chrono>

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include "documents/CAnalyzerDoc.h"
#include "documents/TraceFileHeader.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "trace/CTraPool.h"
#include "trace/CViewSettings.h"

namespace dunwalk {

namespace {
// No item is given as -1 for both level and index, so kNoItem is not taken apart as if it were a
// real id.
long HandleLevel(LevelItemId h) { return h == kNoItem ? -1 : static_cast<long>(ItemLevel(h)); }
long HandleIndex(LevelItemId h) { return h == kNoItem ? -1 : static_cast<long>(ItemIndex(h)); }
}  // namespace

// Counts calls of next, not items. From 3 to 6 in steps of one it makes three calls, the last of
// which returns 6. When from equals to it still makes one call. An end that the walk never meets
// does not stop it; it then runs until next returns kNoItem.
long CountUnits(const Step& next, LevelItemId from, LevelItemId to) {
  long count = 0;
  LevelItemId item = from;
  while (true) {
    const LevelItemId result = next(item);
    ++count;
    if (item == to || result == kNoItem || result == to) break;
    item = result;
  }
  return count;
}

// Steps both walks side by side, each from its own last result, until either one reaches to or
// runs out. If from item 3 the plain step gives 4 and the fast one 5, the handler gets 4, 5 and 3.
// Unless stopAtFirst is set, the walks then go on from 4 and 5. In each round plain is called
// before fast, and Run relies on that order.
Comparison Compare(const Step& plain, const Step& fast, LevelItemId from, LevelItemId to,
                   const DifferenceHandler& onDifference, bool stopAtFirst) {
  Comparison c;
  LevelItemId a = from, b = from;
  while (true) {
    const LevelItemId previous = b;
    a = plain(a);
    b = fast(b);
    ++c.units;
    if (a != b) {
      c.identical = false;
      if (onDifference) onDifference(a, b, previous);
      if (stopAtFirst) break;
    }
    if (a == kNoItem || a == to || b == kNoItem || b == to) break;
  }
  return c;
}

std::string TimingReport(const std::string& name, long ms, long units) {
  return name + platform::StrFormat("\r\nElapsed %ld ms\r\nDisplay units visited: %ld", ms, units);
}

std::string ComparisonReport(long ms, const Comparison& result) {
  std::string text = platform::StrFormat("Elapsed %ld ms\r\nDisplay units visited: %ld", ms, result.units);
  // Nothing is added after a difference, since the handler has been told of each one as it came
  // up.
  if (result.identical) text += "\r\nThe results are identical";
  return text;
}

std::string DifferenceQuestion(LevelItemId plain, LevelItemId fast, LevelItemId previous) {
  return platform::StrFormat("dun: %ld %ld\r\ndun ex: %ld %ld\r\ndun prev: %ld %ld\r\nDo you want to debug?",
                             HandleLevel(plain), HandleIndex(plain), HandleLevel(fast), HandleIndex(fast),
                             HandleLevel(previous), HandleIndex(previous));
}

}  // namespace dunwalk

namespace {

// Rectangles are left, top, right, bottom: a button from 7 to 179 has the 172 units that
// FitButtonCaptions speaks of. The labels share the id 0xFFFF, so they cannot be told apart by id.
platform::DialogTemplate TestTemplate() {
  using platform::ControlKind;
  return {CTraPoolTestDlg::kTemplateId,
          "GetNextDun vs. GetNextDunEx",
          {186, 182},
          {{0xFFFF, ControlKind::Static, "From", {7, 11, 27, 19}},
           {CTraPoolTestDlg::kFrom, ControlKind::Edit, "", {27, 7, 90, 21}},
           {0xFFFF, ControlKind::Static, "To", {102, 11, 113, 19}},
           {CTraPoolTestDlg::kTo, ControlKind::Edit, "", {114, 7, 179, 21}},
           {CTraPoolTestDlg::kStoreDun, ControlKind::Button, "Test performance CTraPool::GetNextDun", {7, 29, 179, 43}},
           {CTraPoolTestDlg::kStoreDunEx, ControlKind::Button, "Test performance CTraPool::GetNextDunEx", {7, 46, 179, 60}},
           {CTraPoolTestDlg::kStorePortability, ControlKind::Button, "Test portability CTraPool", {7, 63, 179, 77}},
           {CTraPoolTestDlg::kModelDun, ControlKind::Button, "Test performance CViewSettings::GetNextDun", {7, 82, 179, 96}},
           {CTraPoolTestDlg::kModelDunEx, ControlKind::Button, "Test performance CViewSettings::GetNextDunEx",
            {7, 99, 179, 113}},
           {CTraPoolTestDlg::kModelPortability, ControlKind::Button, "Test portability CViewSettings", {7, 115, 179, 129}},
           {CTraPoolTestDlg::kRedraw, ControlKind::Button, "Test Redraw", {7, 135, 179, 149}},
           {platform::IDCANCEL, ControlKind::Button, "Done", {7, 158, 179, 172}}}};
}

// A steady clock does not follow changes of the system time, so the difference cannot turn
// negative.
long Milliseconds(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

CTraPoolTestDlg::CTraPoolTestDlg(CAnalyzerDoc* document, CViewSettings* model, QWidget* view)
    : Dialog(TestTemplate(), view), document_(document), model_(model), view_(view) {
  if (document_ != nullptr && document_->GetHeader() != nullptr) to = document_->GetHeader()->GetItemCount();
  if (model_ != nullptr) model_->CancelJob(true);
  FitButtonCaptions();
  for (std::uint32_t id : {kStoreDun, kStoreDunEx, kStorePortability, kModelDun, kModelDunEx, kModelPortability,
                           kRedraw}) {
    // The id is captured by value, because the loop variable is gone by the time a click arrives.
    OnControl(id, platform::BN_CLICKED, [this, id] { Run(id); });
  }
}

void CTraPoolTestDlg::FitButtonCaptions() {
  // The template's 172 units hold the longest caption in the font it was
  // drawn for; in a wider font the buttons, the fields above them and the
  // window grow by what the longest caption lacks.
  const std::uint32_t buttons[] = {kStoreDun, kStoreDunEx, kStorePortability, kModelDun, kModelDunEx,
                                   kModelPortability, kRedraw, platform::IDCANCEL};
  int lacking = 0;
  for (std::uint32_t id : buttons) {
    // The largest shortfall counts for all buttons, so they stay equally wide. It starts at 0, so
    // buttons with room to spare are not shrunk.
    if (QWidget* button = GetDlgItem(id)) lacking = std::max(lacking, button->sizeHint().width() - button->width());
  }
  if (lacking <= 0) return;
  for (std::uint32_t id : buttons) {
    if (QWidget* button = GetDlgItem(id)) button->resize(button->width() + lacking, button->height());
  }
  // From takes half of the room, To (with its label) moves by it and takes
  // the other half.
  const int half = lacking / 2;
  // With 15 pixels lacking, From grows by 7, To moves by 7 and grows by 8. The right edge of To
  // thus moves by 15, as those of the buttons do.
  if (QWidget* from = GetDlgItem(kFrom)) from->resize(from->width() + half, from->height());
  for (auto* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    // Found by its text, as the template gives both labels the same id.
    if (label->text() == "To") label->move(label->x() + half, label->y());
  }
  if (QWidget* to = GetDlgItem(kTo)) {
    to->move(to->x() + half, to->y());
    to->resize(to->width() + lacking - half, to->height());
  }
  resize(width() + lacking, height());
}

void CTraPoolTestDlg::DoDataExchange(platform::DataExchange& dx) {
  // The items pass through int variables, as int is what the two fields hold. Copying them back
  // matters when the fields are read.
  int f = static_cast<int>(from), t = static_cast<int>(to);
  platform::DDX_Text(dx, kFrom, f);
  platform::DDX_Text(dx, kTo, t);
  from = static_cast<LevelItemId>(f);
  to = static_cast<LevelItemId>(t);
}

void CTraPoolTestDlg::Report(const std::string& text) {
  lastReport_ = text;
  platform::MessageBox(text, platform::MB_OK);
}

void CTraPoolTestDlg::Run(std::uint32_t button) {
  // The fields are read first: a field that holds no integer was named to
  // the user, and no test runs on the values read before.
  if (!UpdateData(true)) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  CTraPool* store = document_ != nullptr ? document_->GetTraPool() : nullptr;
  // Started before the switch, so the time of an Ex walk includes setting up its iteration state.
  const auto start = std::chrono::steady_clock::now();
  auto ask = [](LevelItemId a, LevelItemId b, LevelItemId p) {
    // Yes is meant for a debugger; the walk goes on either way.
    platform::MessageBox(dunwalk::DifferenceQuestion(a, b, p), platform::MB_YESNO);
  };
  // Fresh for each run, so no walk goes on from where an earlier one stopped.
  CDunIterationState state;
  CDunPendingList pending;
  CViewSkipCursor cursor;
  std::string text;
  switch (button) {
    case kStoreDun: {
      const long units = store == nullptr ? 0 : dunwalk::CountUnits([&](LevelItemId i) { return store->GetNextDun(i); },
                                                                     from, to);
      text = dunwalk::TimingReport("GetNextDun", Milliseconds(start), units);
      break;
    }
    case kStoreDunEx: {
      long units = 0;
      if (store != nullptr) {
        // The state has to be set to the first item before the first GetNextDunEx, which goes on
        // from it.
        store->InitDunIterationState(from, state);
        units = dunwalk::CountUnits([&](LevelItemId i) { return store->GetNextDunEx(i, state, pending); }, from, to);
      }
      text = dunwalk::TimingReport("GetNextDunEx", Milliseconds(start), units);
      break;
    }
    case kStorePortability: {
      dunwalk::Comparison c;
      if (store != nullptr) {
        store->InitDunIterationState(from, state);
        // Runs on past differences: each walk keeps to its own items, and ask is called at every
        // step where they disagree.
        c = dunwalk::Compare([&](LevelItemId i) { return store->GetNextDun(i); },
                             [&](LevelItemId i) { return store->GetNextDunEx(i, state, pending); }, from, to, ask,
                             false);
      } else {
        c.units = 0;
      }
      text = dunwalk::ComparisonReport(Milliseconds(start), c);
      break;
    }
    case kModelDun:
    case kModelDunEx: {
      long units = 0;
      if (model_ != nullptr) {
        if (button == kModelDun) {
          units = dunwalk::CountUnits([&](LevelItemId i) { return model_->GetNextDun(i); }, from, to);
        } else {
          if (store != nullptr) store->InitDunIterationState(from, state);
          units = dunwalk::CountUnits([&](LevelItemId i) { return model_->GetNextDunEx(i, state, cursor, pending); },
                                      from, to);
        }
      }
      text = dunwalk::TimingReport(button == kModelDun ? "GetNextDun" : "GetNextDunEx", Milliseconds(start), units);
      break;
    }
    case kModelPortability: {
      dunwalk::Comparison c;
      if (model_ != nullptr) {
        if (store != nullptr) store->InitDunIterationState(from, state);
        // The plain walk steps from the fast walk's previous result.
        LevelItemId previousFast = from;
        // Compare calls the plain step first, so previousFast still holds the fast walk's item
        // from the round before, and both steps start from the same item. The argument of the
        // plain step is therefore ignored. The run ends at the first difference.
        c = dunwalk::Compare(
            [&](LevelItemId) { return model_->GetNextDun(previousFast); },
            [&](LevelItemId i) {
              const LevelItemId r = model_->GetNextDunEx(i, state, cursor, pending);
              previousFast = r;
              return r;
            },
            from, to, ask, true);
      }
      text = dunwalk::ComparisonReport(Milliseconds(start), c);
      break;
    }
    case kRedraw: {
      if (view_ != nullptr) {
        // Draws into a pixmap and not on the screen. The size is raised to at least 1 by 1,
        // because a pixmap without area is null and cannot be painted on.
        QPixmap target(view_->size().expandedTo(QSize(1, 1)));
        for (int i = 0; i < 1000; ++i) view_->render(&target);
      }
      text = platform::StrFormat("Elapsed %ld ms", Milliseconds(start));
      break;
    }
    default: break;
  }
  // Restored before the report, so its message box does not appear under the wait cursor.
  QApplication::restoreOverrideCursor();
  Report(text);
}
