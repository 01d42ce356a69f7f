// Fuzz target: a ".usb" trace opened as the program opens it, then what
// the tool's info, records, errors and "decode --dump 3" commands read of
// it: the file information, every packet record through its packet kind,
// the decoded levels up to transfers and the error counts. The header is
// signed again after each mutation so that mutations reach the readers
// behind the signature check. A trace that opened once must open again:
// whatever the open wrote into the file (an upgrade, a rebuilt error index)
// may never leave a file that the next open refuses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "documents/CErrorIndex.h"
#include "documents/CUsbTraceFile.h"
#include "documents/UsbErrorTypes.h"
#include "fuzz/FuzzSupport.h"
#include "packetkinds/CPacketKind.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CBusTimeStamp.h"
#include "trace/CTraPool.h"
#include "trace/CUsbPacketEntity.h"

namespace {

// Builds the decoded levels up to transfers, as the document's decode job
// builds them, but on this thread: a job thread started and stopped for
// every document cost more than the decoding.
bool DecodeLevels(CUsbTraceFile& doc) {
  const LevelMask levels(0b1110);
  doc.DecodeLevels(levels);
  return (levels.Bits() & ~doc.GetCompleteLevels().Bits()) == 0;
}

// What the records command reads of each packet record.
void ReadRecords(CUsbTraceFile& doc, std::ostream& out) {
  CUsbPacketEntity reader(&doc);
  const std::uint32_t count = doc.GetLevelItemCount(0);
  for (std::uint32_t i = 0; i < count; ++i) {
    reader.LoadRecord(MakeItemId(0, i));
    CPacketKind* kind = GetPacketKind(&reader, &doc);
    CBusTimeStamp stamp;
    reader.GetStartTime(stamp);
    out << stamp.FormatTime() << kind->GetKind() << kind->GetPidCode() << kind->GetFrameNumber()
        << kind->HasCrcError() << kind->HasLengthError() << reader.GetPayloadLength() << reader.GetChannel();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Initialize();
  // Refusals are messages: they are not shown.
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& r) { return platform::DefaultAnswer(r.type); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  fuzzsupport::ResignHeader(bytes);
  static const std::string path = fuzzsupport::PathOf("fuzz.usb");
  fuzzsupport::WriteFile(path, bytes.data(), bytes.size());
  std::ostringstream out, err;
  bool opened = false;
  if (std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path)) {
    opened = true;
    std::string info;
    CTraceFile::FormatHeaderInfo(*doc->GetHeader(), info, "Packet", true, doc->GetHardwareDescription() != nullptr);
    out << info << doc->GetFileInfoText();
    ReadRecords(*doc, out);
    if (DecodeLevels(*doc)) {
      for (int level = 1; level <= 3; ++level) {
        const std::uint32_t count = doc->GetStore()->GetItemCount(level);
        for (std::uint32_t i = 0; i < count; ++i) {
          const LevelItemId item = MakeItemId(level, i);
          out << (level == 1   ? FormatTransactionLine(*doc, item)
                  : level == 2 ? FormatSplitTransactionLine(*doc, item)
                               : FormatTransferLine(*doc, item));
        }
      }
    }
    if (const CErrorIndex* index = doc->GetErrorIndex())
      for (const UsbErrorType* t = GetUsbErrorTypes(); t->bit != 0; ++t) out << index->GetOccurrenceCount(t->bit, 0);
  }
  // Opening the same bytes again gives the same answer: only a file that
  // the open rewrote needs the second open. The file stays for the next
  // run to write over.
  if (opened && !fuzzsupport::FileHolds(path, bytes.data(), bytes.size()) && !OpenUsbTrace(path)) {
    std::fprintf(stderr, "a trace that opened once was refused the next time\n");
    std::abort();
  }
  return 0;
}
