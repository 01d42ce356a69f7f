// Fuzz target: a ".utg" generator script, read in memory as the generator
// document reads it (its rows, the cells of its control rows and its
// errors) and checked by the compiler's syntax pass (as "tracetool
// utg-compile --check" does). The script is named as a file of the run's
// folder, so that its includes are looked for there.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "generator/CGenCompiler.h"
#include "generator/CGenControlItem.h"
#include "generator/CUsbGenFile.h"
#include "platform/core/MessageBox.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Initialize();
  // The compiler's messages are message boxes: they are not shown.
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& r) { return platform::DefaultAnswer(r.type); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzzsupport::PathOf("fuzz.utg");
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    gen::CUsbGenFile doc;
    doc.BuildRowsFromText(path, text);
    gen::CGenRecordStore& rows = doc.Records();
    std::string cells;
    for (std::uint32_t i = 0; i < rows.Count(); ++i)
      if (gen::IsGenControlRecord(rows.Record(i))) cells += gen::CGenControlItem(i, rows.Record(i), doc).BuildCell().text;
  }
  gen::CGenCompiler compiler(path, true, 1, true, false, 0);
  compiler.SetSourceText(text);
  compiler.Compile(false);
  return 0;
}
