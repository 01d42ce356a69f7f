// What a person would find wrong with a window as it shows: larger than a
// 1280 x 800 screen holds, too narrow for its title bar to show its
// caption whole, a page that scrolls (one the window could have
// shown whole, or one that needs more than such a window), a visible
// control squashed to (nearly) nothing or below the size it needs, a
// control that lies outside its parent, or a label, button, check box,
// radio button, group title, combo box or read-only field whose text does
// not fit in its font; a column heading not over its column of a list
// (one on a line of its own, or beside its column's text), and a control
// whose text or picture another control paints over. Against the
// templates of its windows (a Dialog's, or one a window built by code
// names): a window or sheet page more than a third larger than its
// template's size, where the template gives one; a control
// inside the frame of a group box that the template does not put it in
// (or the buttons that end a template fallen into a group it leaves open),
// a label farther from its field than the template places it, and a
// field's unit away from its line; a sheet's page that stands half empty
// by its own layout, a text that a list's, table's or tree's cell cuts,
// and a window whose content still changes by itself (its timers reveal
// or move what it shows). One line per fault, naming the control
// by its class, id (where it has one) and text. What a control paints
// inside itself (a diagram's boxes and their icons, a graph's axes) is
// beyond it. User-interface thread.
#pragma once

#include <string>
#include <vector>

#include <QSize>

class QWidget;

namespace dialogtour {

constexpr QSize kLargestWindow{1280, 800};

// The faults of the window (a top-level window, or a pane checked on its
// own: then `limit` is empty and the size is not checked).
std::vector<std::string> CheckLayout(QWidget* window, QSize limit = kLargestWindow);

// Whether the window's content stands: no timer of its own runs, or what
// it shows does not change over a round of its timers (a text cursor's
// blink aside), or it keeps changing (a blinking alert, live figures: any
// moment shows it as it is). A window whose lines still appear one after
// the other, and then stand, does not: a picture of it now shows it
// unfinished.
bool ContentStands(QWidget* window);
// Lets the window's timers run until its content stands (each of them came
// round once more and nothing changed), at most `limitMs` milliseconds;
// false when it still changes then. The next CheckLayout of a window seen
// standing does not wait for it again.
bool WaitUntilStands(QWidget* window, int limitMs = 6000);

// The width a text needs in the widget's font (the widest line; "&" marks
// of buttons left out).
int TextWidth(const QWidget& widget, const QString& text, bool mnemonics);

}  // namespace dialogtour
