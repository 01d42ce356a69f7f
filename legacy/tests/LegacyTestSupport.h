// Helpers of the older trace document's tests: documents and files built
// from the trace tool's text, and a beep counter.
#pragma once

#include <cstdint>
#include <cstring>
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
// A trace file of the oldest format (the converter's input) of one SOF.
inline std::string OldestSource() {
  std::string source(100, ' ');
  std::memcpy(&source[0], "ZEDAUSBKQ1.25,0,001 ", 20);
  source[50] = 0;
  const std::uint32_t n = 1;
  std::memcpy(&source[46], &n, 4);
  // Raw bits: idle, SYNC 00000001, SOF PID (stored A5), frame 1 with CRC.
  const std::uint8_t raw[] = {0xFF, 0x01, 0xA5, 0x80, 0x1D, 0xFF};
  const std::uint32_t end = 5;  // entry: byte 5, bit 0
  std::uint8_t entry[4] = {0, 0, static_cast<std::uint8_t>(end), 0};
  source.append(reinterpret_cast<const char*>(entry), 4);
  source.append(reinterpret_cast<const char*>(raw), sizeof raw);
  return source;
}


}  // namespace legacytest
