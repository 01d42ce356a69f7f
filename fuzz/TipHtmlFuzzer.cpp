// Fuzz target: parsing and laying out a tip text as the tip window does.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "graphs/CTipHtml.h"

namespace {

// Measures without fonts: each byte counts as 6 pixels, so a 10-byte text is 60 wide whatever its
// key.
class Canvas : public CTipHtmlCanvas {
 public:
  void MeasureText(const std::string& text, int key, int& width, int& height) override {
    width = static_cast<int>(text.size()) * 6;
    height = TipHtmlFontHeight(key);
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<CTipHtmlElement> root = ParseTipHtmlTag(text);
  if (root) {
    Canvas canvas;
    // The same tree is laid out twice, with the last argument true and then false, so the second
    // pass meets a tree already laid out and moved.
    LayoutTipHtml(*root, text, canvas, true);
    root->Offset(4, 4);
    LayoutTipHtml(*root, text, canvas, false);
  }
  return 0;
}
