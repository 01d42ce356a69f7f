/*
 * Keeps the description as raw bytes and interprets them only when GetInfoText is called. The
 * bytes start with a 32-bit version; kind 1 goes on with a chassis record that holds the unit
 * count at offset 16, kind 2 with a 32-bit count, and the unit records follow.
 */
#include "documents/CHardwareDescription.h"

#include "documents/SectionStream.h"
#include "platform/core/File.h"
#include "platform/core/Text.h"

CHardwareDescription::CHardwareDescription(std::uint16_t kind) : kind_(kind) {
  bytes_ = {1, 0, 0, 0};
  if (kind == 1) bytes_.resize(4 + 146, 0);
  else if (kind == 2) bytes_.resize(8, 0);
}

void CHardwareDescription::Read(platform::File& file, std::uint32_t length) {
  SectionReader in(file, file.GetPosition() + length);
  bytes_.resize(length);
  if (length) in.Bytes(bytes_.data(), length);
}

void CHardwareDescription::Write(platform::File& file) const {
  SectionWriter out(file);
  out.U16(kind_);
  out.Bytes(bytes_.data(), bytes_.size());
  out.Flush();
}

namespace {

constexpr std::size_t kChassisRecord = 146;
constexpr std::size_t kUnitRecord = 152;

// Reads n bytes, lowest first: 34 12 gives 0x1234. The caller makes sure that n bytes are there
// and that n is at most 4.
std::uint32_t Le(const std::uint8_t* p, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// The three version lines shared by the chassis and every unit record.
void AppendVersions(std::string& text, const std::uint8_t* r) {
  text += platform::StrFormat("   Motherboard: 0x%02X Version: 0x%02X\r\n", Le(r + 6, 2), Le(r + 8, 2));
  // Each version is a byte pair with the major part in the higher byte: r[15] = 2 and r[14] = 5
  // print as 2.05.
  text += platform::StrFormat("   Firmware version: %X", r[15]);
  text += platform::StrFormat(".%02X", r[14]);
  text += platform::StrFormat(" ( ROM %X", r[11]);
  text += platform::StrFormat(".%02X )\r\n", r[10]);
  text += platform::StrFormat("   Kestralon version: %X", r[13]);
  text += platform::StrFormat(".%02X\r\n", r[12]);
}

}  // namespace

std::string CHardwareDescription::GetInfoText() const {
  std::string text;
  const std::uint8_t* p = bytes_.data();
  const std::size_t size = bytes_.size();
  if (size < 4 || static_cast<std::int32_t>(Le(p, 4)) != 1) return text;
  std::size_t at = 4;
  std::uint32_t units = 0;
  if (kind_ == 1) {
    if (at + kChassisRecord > size) return text;
    const std::uint8_t* chassis = p + at;
    text += platform::StrFormat("Chassis Serial Number: %05d\r\n", static_cast<int>(Le(chassis + 2, 4)));
    AppendVersions(text, chassis);
    units = Le(chassis + 16, 2);
    at += kChassisRecord;
  } else if (kind_ == 2) {
    if (at + 4 > size) return text;
    units = Le(p + at, 4);
    at += 4;
  } else {
    return text;
  }
  // The stored count is not enough to go by, so each record must also fit in the bytes: for kind 2
  // with 3 units and 160 bytes, the first ends at 8 + 152 = 160 and the loop stops there.
  for (std::uint32_t i = 0; i < units && at + kUnitRecord <= size; ++i, at += kUnitRecord) {
    const std::uint8_t* unit = p + at;
    text += platform::StrFormat(kind_ == 1 ? "Slot %ld Serial Number: %05d\r\n" : "Analyzer %ld Serial Number: %05d\r\n",
                                static_cast<long>(i), static_cast<int>(Le(unit + 2, 4)));
    AppendVersions(text, unit);
  }
  return text;
}
