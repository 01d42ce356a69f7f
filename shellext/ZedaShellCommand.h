// The command-line front of the shell extension, as the desktop calls it:
//   zedashell tip FILE        the info tip (short description)
//   zedashell info FILE       the "Trace information" text (long description)
//   zedashell comment FILE    the Comments column text
//   zedashell thumbnail [--size N] FILE OUT.png
//   zedashell page FILE       the "Trace information" window
// Exit status 0 on success, 1 where the extension fails (the file's
// extension is not served, no thumbnail), 2 for a wrong command line.
// The thumbnail needs a QGuiApplication for its text, the page a
// QApplication. User-interface thread.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace zedashell {

constexpr int kDefaultThumbnailSize = 128;
extern const char kUsageText[];

// Why the page cannot be shown on a screen (the program reached no
// display); empty when it can. The page then fails with this reason.
void SetNoDisplayReason(const std::string& reason);

// args without the program name.
int RunZedaShell(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace zedashell
