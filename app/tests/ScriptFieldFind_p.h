// What the application tests of script levels do with the Find dialog: a
// search for one field of a script level, set up as the dialog's OK leaves
// it, and Search > Find... run with that OK standing in for the user.
#pragma once

#include "app/CUsbMainFrame.h"
#include "documents/CommandIds.h"
#include "search/CScriptFieldSearch.h"
#include "search/CSearchOptions.h"
#include "traceview/CUsbTraceView.h"

namespace apptest {

// The level, the direction and origin (forwards from the start of the
// file), and the one criterion: the field of the level's items.
inline void SetScriptFieldSearch(CSearchOptions& options, int field, int level, bool findAll) {
  options.ClearAll();
  auto* thing = new CSearchableThing_Script;
  thing->Methods()->Add(new CSearchMethod_Script(field, level));
  options.AddSearchableThing(thing);
  options.Direction = 1;
  options.Origin = 3;
  options.FindAll = findAll ? 1 : 0;
  options.LevelMask = 1u << level;
}

// Search > Find... on the frame's active trace window; the caller settles
// the window afterwards.
inline void FindScriptField(CUsbMainFrame& frame, int field, int level, bool findAll) {
  auto previous = CUsbTraceView::SetFindDialogHandler([=](CUsbTraceView&, CSearchOptions& options) {
    SetScriptFieldSearch(options, field, level, findAll);
    return true;
  });
  frame.OnCommand(kCmdFind);
  CUsbTraceView::SetFindDialogHandler(previous);
}

}  // namespace apptest
