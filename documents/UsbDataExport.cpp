/*
 * Walks a range of transfers, keeps those that fit the options and writes their data as raw bytes
 * or hex text. ExportTransfers drives the work: CheckExportRange refuses a bad range first,
 * Matches filters on the record alone, and only a match has its data read, into one buffer reused
 * from transfer to transfer. Text passes through FormatData and then goes to the caller's string
 * or through WriteText to the file. Data and record fields are held in recorded bit order, so the
 * filter and both output forms reverse bits.
 */
#include "documents/UsbDataExport.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "trace/CTraPool.h"
#include "trace/CUsbTransferRecord.h"
#include "trace/ProgressReporter.h"
#include "trace/UsbCrc.h"
#include "documents/CUsbFileMixin_data.h"

namespace UsbDataExport {

namespace {

// Allocated before the progress window opens, so that Reserve has to reallocate only for a
// transfer larger than this.
constexpr std::int64_t kInitialData = 1000000;

void ShowNoMemory(std::int64_t size) {
  platform::MessageBox(platform::StrFormat("OS Could not allocate sufficient memory(%d bytes).\nCannot complete operation.",
                                           static_cast<int>(size)),
                       platform::MB_ICONWARNING);
}

// Grows buffer to size; false (after the message) when memory runs out.
bool Reserve(std::vector<std::uint8_t>& buffer, std::int64_t size) {
  // The buffer never shrinks for a smaller transfer, so bytes of an earlier one can follow the
  // current data; go by the count read, not by size().
  if (static_cast<std::int64_t>(buffer.size()) >= size) return true;
  try {
    // Dropping the old block first avoids holding both at once. The contents are lost, which is
    // fine because each transfer is read afresh after this call.
    buffer.clear();
    buffer.shrink_to_fit();
    buffer.resize(static_cast<std::size_t>(size));
    return true;
  } catch (const std::bad_alloc&) {
    ShowNoMemory(size);
    return false;
  }
}

// The wire bit order of a device address (7 bits) and an endpoint (4 bits)
// as the transfer record keeps them.
int WireAddress(std::uint16_t address) { return ReverseByteBits(static_cast<std::uint8_t>(address)) >> 1; }
// Endpoint 1 (0001) becomes 8 (1000), just as address 1 above becomes 0x80 and, shifted to seven
// bits, 0x40.
int WireEndpoint(std::uint16_t endpoint) { return static_cast<int>(ReverseBits(endpoint & 0x0Fu, 4)); }

// The wanted numbers are turned into the record's bit order, not the other way round. A direction
// other than 2 or 3 lets both directions through.
bool Matches(CUsbTransferView transfer, const UsbExportOptions& options) {
  if (static_cast<std::uint32_t>(transfer.GetHostRole()) != options.hostWanted) return false;
  if (transfer.GetAddress() != WireAddress(options.address)) return false;
  // 128 must be tested before the conversion: WireEndpoint keeps four bits, which would turn it
  // into endpoint 0.
  if (options.endpoint != 128 && transfer.GetEndpoint() != WireEndpoint(options.endpoint)) return false;
  if (options.direction == 2) return !transfer.IsIn();
  if (options.direction == 3) return transfer.IsIn();
  return true;
}

}  // namespace

std::string FormatData(const std::uint8_t* data, std::int64_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Three characters a byte, two for each full line, four for the last line ends. 27 bytes need 81
  // + 2 + 4 = 87, which is exact; a count that fills its last line needs two fewer.
  text.reserve(static_cast<std::size_t>(count * 3 + count / kBytesPerLine * 2 + 4));
  for (std::int64_t i = 0; i < count; ++i) {
    const std::uint8_t b = ReverseByteBits(data[i]);
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
    text += ' ';
    if ((i + 1) % kBytesPerLine == 0) text += "\r\n";
  }
  if (count % kBytesPerLine != 0) text += "\r\n";
  text += "\r\n";
  return text;
}

// The line ends in a bare line feed: WriteText turns it into CR LF, while text appended to the
// caller's string keeps it as it is.
std::string HeaderLine(std::int32_t transferIndex, std::int64_t length, bool in) {
  return platform::StrFormat("Data @ Transfer #%i, %i bytes %s.\n", transferIndex, static_cast<int>(length),
                             in ? "In" : "Out");
}

void WriteText(std::FILE* file, const std::string& text) {
  if (file == nullptr) return;
  std::string converted;
  converted.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Looks back in the given text only, so a CR LF pair must not be split over two calls: the
    // line feed would get a second carriage return.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) converted += '\r';
    converted += text[i];
  }
  std::fwrite(converted.data(), 1, converted.size(), file);
}

bool CheckExportRange(LevelItemId from, LevelItemId to) {
  if (ItemLevel(from) != ItemLevel(to)) {
    platform::MessageBox("The From and To levels must be the same.\nPlease enter them again.", platform::MB_OK);
    return false;
  }
  // The levels are known to be equal here, so testing from covers to as well.
  if (ItemLevel(from) != 3) {
    platform::MessageBox(
        "Only transfer level exports supported in this release.\nPlease enter the desired transfer range.",
        platform::MB_OK);
    return false;
  }
  return true;
}

bool ExportTransfers(const CTraPool& store, CTraceRecordSource* source, LevelItemId from, LevelItemId to,
                     const UsbExportOptions& options, std::string& out) {
  // A refused range returns before out is cleared, so the caller's text is still intact.
  if (!CheckExportRange(from, to)) return false;
  const bool binary = options.binary != 0;
  // Binary output wins over append when both are set.
  const bool append = !binary && options.append != 0;
  std::int64_t limit = options.outputLimit;
  if (limit < 1) limit = binary ? kBinaryLimit : append ? kAppendLimit : kTextFileLimit;
  out.clear();

  std::vector<std::uint8_t> data;
  if (!Reserve(data, kInitialData)) return false;

  const std::int32_t first = ItemIndex(from);
  // The count is widened before 1 is taken off, so an empty store gives -1 and the loop does not
  // run.
  const std::int32_t last = std::min<std::int64_t>(ItemIndex(to), static_cast<std::int64_t>(store.GetItemCount(3)) - 1);
  std::unique_ptr<ProgressReporter> progress = CreateProgressReporter();
  progress->Begin("Exporting data...", true, static_cast<std::uint32_t>(std::max(0, last - first + 1)), nullptr);
  std::int64_t total = 0;
  bool limitHit = false, cancelled = false, warnedLarge = false;
  for (std::int32_t index = first; index <= last && !limitHit; ++index) {
    const LevelItemId item = MakeItemId(3, static_cast<std::uint32_t>(index));
    const std::uint8_t* record = store.GetRecordAddress(item);
    if (record != nullptr && Matches(CUsbTransferView{record}, options)) {
      const CUsbTransferView transfer{record};
      const bool control = transfer.GetType() == UsbTransfer::kControl;
      // The 8 setup bytes of a control transfer come ahead of its data and are not in its length.
      // With a length of 18, 26 bytes are read and the last 18 are exported.
      const std::int64_t lead = control ? 8 : 0;
      std::int64_t wanted = static_cast<std::int64_t>(transfer.GetLength()) + lead;
      // The cap includes the lead bytes, and the message appears once per export however many
      // transfers are cut.
      if (wanted > kLargestTransfer) {
        if (!warnedLarge) {
          platform::MessageBox(platform::StrFormat("Transfer Size very large.\nSize=%d bytes.\nTruncating output to %d bytes.",
                                                   static_cast<int>(transfer.GetLength()), static_cast<int>(kLargestTransfer)),
                               platform::MB_ICONWARNING);
          warnedLarge = true;
        }
        wanted = kLargestTransfer;
      }
      if (!Reserve(data, wanted)) {
        progress->End();
        return false;
      }
      const std::int32_t read = UsbItemData::ReadItemData(store, source, item, data.data(),
                                                          static_cast<std::int32_t>(wanted),
                                                          transfer.GetType() == UsbTransfer::kIsochronous);
      // A negative result counts as nothing read, and one above the request is cut to it, so the
      // count stays within the buffer.
      const std::int64_t got = std::clamp<std::int64_t>(std::min<std::int64_t>(read, wanted), 0, wanted);
      // A control read that stops short of 8 bytes, say at 5, skips just those 5 and leaves a
      // count of 0.
      const std::uint8_t* bytes = data.data() + std::min(lead, got);
      const std::int64_t count = got - std::min(lead, got);
      std::string text;
      if (!binary && options.headerLines != 0) text = HeaderLine(index, transfer.GetLength(), transfer.IsIn());
      // A transfer that would pass the limit is left out whole, header included, and ends the
      // export: with a limit of 100, transfers of 60 and 50 bytes give 60. Data bytes are counted,
      // not characters of text; a transfer without data never trips the limit but still gets its
      // header.
      if (count > 0 && total + count > limit) {
        limitHit = true;
      } else {
        total += count;
        if (binary) {
          if (count > 0 && options.binaryFile != nullptr) {
            std::vector<std::uint8_t> wire(bytes, bytes + count);
            for (std::uint8_t& b : wire) b = ReverseByteBits(b);
            std::fwrite(wire.data(), 1, wire.size(), options.binaryFile);
          }
        } else {
          if (count > 0) text += FormatData(bytes, count);
          if (append) {
            out += text;
          } else {
            WriteText(options.textFile, text);
          }
        }
      }
    }
    // Advances for transfers that did not match too, since the progress total counts every index
    // in the range.
    if (progress->Advance(1)) {
      cancelled = true;
      break;
    }
  }
  progress->End();
  // A Cancel that comes in at the last step counts too.
  if (progress->IsCancelled() != 0) cancelled = true;
  // Output written before the cancel stays in the file or in out; the return value and this flag
  // are what tell the caller.
  if (cancelled && options.cancelled != nullptr) *options.cancelled = true;
  if (cancelled) {
    platform::MessageBox("Export Cancelled by User.", platform::MB_ICONWARNING);
    return false;
  }
  // Reaching the limit is still a success: the user is told and the shortened output stands.
  if (limitHit) {
    platform::MessageBox(
        platform::StrFormat("Output is unreasonably large \n( more than %d bytes of data)\nOnly %d bytes will be output.\n"
                            "Try a smaller range or more \nrestrictive parameters.",
                            static_cast<int>(limit), static_cast<int>(total)),
        platform::MB_ICONWARNING);
  }
  return true;
}

}  // namespace UsbDataExport
