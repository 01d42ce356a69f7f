// unittool rec diagram: the event-sequence diagram of a ".rec" file as the
// Actions page builds it, box by box; optionally drawn to a PNG file and the
// options written back as leaving the page does.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "device/CUsbRecOptions.h"
#include "device/dialogs/CRecActionsDiagram.h"
#include "platform/core/File.h"
#include "platform/core/Text.h"
#include "platform/ui/ImageFile.h"

// Reads a recording options file, lays out one of its sequences as a diagram and prints one
// tab-separated line per box. The arguments are checked first, so a usage error returns 2 before
// Qt starts or the file is opened. The options object then feeds the diagram, which serves the
// listing, the optional PNG and the optional write-back in that order. A failed load or write
// returns 1 and ends the run there, so a PNG that cannot be saved also leaves the options
// unwritten.
std::string RecOptionsRefusal(const std::string& file, const std::string& why);  // main.cpp
bool LoadRecOptionsQuietly(CUsbRecOptions& options, const std::string& file, std::string* why);  // main.cpp

int RecDiagram(const std::vector<std::string>& args) {
  auto usage = [] {
    std::cerr << "usage: unittool rec diagram FILE.rec [--sequence N] [--size WxH] [--png OUT.png] [--write OUT.rec]\n";
    return 2;
  };
  if (args.empty()) return usage();
  const std::string file = args[0];
  int sequence = 0, width = 450, height = 198;
  std::string png, write;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Every option takes a value, so a name in last place is refused before the value is read.
    if (i + 1 >= args.size()) return usage();
    const std::string& a = args[i];
    const std::string& v = args[++i];
    if (a == "--sequence") {
      char* end = nullptr;
      sequence = static_cast<int>(std::strtol(v.c_str(), &end, 10));
      if (*end != '\0' || sequence < 0 || sequence >= CCoreRecOptions::kMaxSequences) return usage();
    } else if (a == "--size") {
      if (std::sscanf(v.c_str(), "%dx%d", &width, &height) != 2 || width < 1 || height < 1 || width > 10000 ||
          height > 10000)
        return usage();
    } else if (a == "--png") {
      png = v;
    } else if (a == "--write") {
      write = v;
    } else {
      return usage();
    }
  }
  // Must precede the QApplication, which picks its platform plug-in when constructed; a platform
  // already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication holds references to argc and argv, so these locals have to outlive it.
  int argc = 1;
  char name[] = "unittool";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  platform::KeepCLocaleTexts();

  CUsbRecOptions options;
  if (std::string why; !LoadRecOptionsQuietly(options, file, &why)) {
    // A file cut short is named and said to be short.
    std::cerr << RecOptionsRefusal(file, why) << "\n";
    return 1;
  }
  options.SetCurrentSequence(sequence);
  CRecActionsDiagram diagram;
  diagram.resize(width, height);
  diagram.Build(options);
  for (const CDiagramNode* n : diagram.Boxes()) {
    // QRect's right() and bottom() are the last pixel inside: a box at left 10, 50 wide, has
    // right() 59 and prints 60.
    std::cout << n->id << '\t' << n->caption << '\t' << n->kind << '\t' << n->rect.left() << ',' << n->rect.top()
              << ',' << n->rect.right() + 1 << ',' << n->rect.bottom() + 1 << '\t'
              << (n->target ? std::to_string(n->target->id) : std::string("-")) << '\t'
              << CRecActionsDiagram::ActionName(n->action) << '\n';
  }
  if (!png.empty()) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    diagram.Draw(painter, QRect(0, 0, width, height));
    // Ends painting on the image before it is saved.
    painter.end();
    try {
      platform::SaveImageFile(image, png);
    } catch (const platform::FileException& e) {
      std::cerr << "unittool: cannot write " << png << ": " << e.what() << "\n";
      return 1;
    }
  }
  if (!write.empty()) {
    diagram.WriteBack(options);
    if (!options.SaveFile(write)) {
      std::cerr << "unittool: cannot write " << write << "\n";
      return 1;
    }
  }
  return 0;
}
