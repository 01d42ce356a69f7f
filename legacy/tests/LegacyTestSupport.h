// Helpers of the older trace document's tests: documents and files built
// from the trace tool's text, and a beep counter.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "legacy/CScrutanelDoc.h"
#include "platform/core/System.h"
#include "tools/dravotool/DravoTool.h"

namespace legacytest {

// An in-memory document of the text's packets.
inline std::unique_ptr<legacy::CScrutanelDoc> MemoryDoc(const std::string& text, std::int32_t trigger = 0) {
  legacy::GeneratorTextResult result;
  std::string error;
  EXPECT_TRUE(SynthToGeneratorText(text, result, &error)) << error;
  result.trigger = trigger;
  result.sourcePath = "/tmp/generated.utg";
  auto doc = std::make_unique<legacy::CScrutanelDoc>();
  EXPECT_TRUE(doc->InstallGeneratorText(std::move(result), "generated.utg"));
  return doc;
}

// A ".usb" file of the text's packets, opened as a file-backed document.
inline std::unique_ptr<legacy::CScrutanelDoc> FileDoc(const std::string& text, const std::string& path,
                                                      std::int32_t trigger = -1) {
  std::string error;
  EXPECT_TRUE(WriteDravoSynthTrace(text, path, trigger, &error)) << error;
  auto doc = std::make_unique<legacy::CScrutanelDoc>();
  EXPECT_TRUE(doc->OnOpenDocument(path));
  return doc;
}

// Counts beeps while it lives.
class BeepCounter {
 public:
  BeepCounter() { platform::SetBeepHandler([this] { ++count; }); }
  ~BeepCounter() { platform::SetBeepHandler(nullptr); }
  int count = 0;
};

// Reads a whole file.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace legacytest
