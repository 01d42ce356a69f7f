/*
 * Pins the byte layout of the trace header by setting fields through the accessors and looking at
 * the raw bytes behind Data(), or the other way round. The tests share no state: those that need a
 * header build a new one, which the constructor has already filled with its defaults. Offsets are
 * written out as plain numbers, so a moved field constant fails here before it produces files that
 * cannot be read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "documents/TraceFileHeader.h"

namespace {

TEST(TraceFileHeader, InitPutsEveryFieldAtItsOffset) {
  TraceFileHeader h;
  const std::uint8_t* b = h.Data();
  // The length is given because the text contains its NUL, at index 29; without it the comparison
  // would stop there.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 30), std::string("ZEDA Analyzer Trace File     \0", 30));
  EXPECT_EQ(b[30], 0);
  EXPECT_EQ(b[31], 0);
  EXPECT_EQ(b[32], '\n');
  EXPECT_EQ(b[33], '\n');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 34)), "USBVantix");
  for (int i = 66; i < 74; ++i) EXPECT_EQ(b[i], '\n') << i;
  EXPECT_EQ(b[74], 11);
  EXPECT_EQ(b[75], 1);
  EXPECT_EQ(b[76], 0);
  EXPECT_EQ(b[77], 4);
  EXPECT_EQ(b[78], 0);
  EXPECT_EQ(b[79], 4);
  EXPECT_EQ(b[80], 1);
  EXPECT_EQ(b[81], 0);
  for (int i = 224; i < 228; ++i) EXPECT_EQ(b[i], 0xFF) << i;
  // Everything else is zero.
  int nonZero = 0;
  for (int i = 83; i < 1024; ++i)
    if (b[i] != 0 && !(i >= 224 && i < 228)) ++nonZero;
  EXPECT_EQ(nonZero, 0);
}

TEST(TraceFileHeader, FieldsAreLittleEndianAndPackedAtOddOffsets) {
  TraceFileHeader h;
  h.SetU32(TraceHeaderField::kSoftwareBuild, 0x11223344);   // 453
  h.SetU16(TraceHeaderField::kSoftwareVersion, 0x0215);     // 441
  h.SetI32(TraceHeaderField::kSignatureOffset, 0x01020304); // 559
  h.SetSection(TraceSection::kRecords, 0x1000, 0x2345);     // 107, 111
  // Directory entries take eight bytes, offset then length. Records are entry 3 and markers entry
  // 16, so 107 + 13 * 8 = 211.
  h.SetSection(TraceSection::kMarkers, 77, 88);             // 211, 215
  const std::uint8_t* b = h.Data();
  EXPECT_EQ(b[453], 0x44);
  EXPECT_EQ(b[456], 0x11);
  EXPECT_EQ(b[441], 0x15);
  EXPECT_EQ(b[442], 0x02);
  EXPECT_EQ(b[559], 0x04);
  EXPECT_EQ(b[562], 0x01);
  EXPECT_EQ(b[107], 0x00);
  EXPECT_EQ(b[108], 0x10);
  EXPECT_EQ(b[111], 0x45);
  EXPECT_EQ(b[112], 0x23);
  EXPECT_EQ(b[211], 77);
  EXPECT_EQ(b[215], 88);
  EXPECT_EQ(h.SectionEnd(TraceSection::kRecords), 0x1000 + 0x2345);
  EXPECT_EQ(h.GetSignatureSection().offset, 0x01020304);
}

TEST(TraceFileHeader, MagicNeedsItsTerminatingNul) {
  TraceFileHeader h;
  EXPECT_TRUE(h.HasMagic());
  h.Data()[29] = ' ';
  EXPECT_FALSE(h.HasMagic());
  // Restores the NUL, so the next refusal is due to byte 3 alone.
  h.Init();
  h.Data()[3] = 'X';
  EXPECT_FALSE(h.HasMagic());
}

TEST(TraceFileHeader, SerialNumberIsBcdBeforeVersionThree) {
  TraceFileHeader h;
  h.Data()[449] = 0x12;
  h.Data()[450] = 0x34;  // u16 0x3412
  h.SetU8(TraceHeaderField::kHeaderVersion, 2);
  // As BCD the hex digits of 0x3412 are the decimal number 3412; from version 3 on the same word
  // is plain binary, 13330.
  EXPECT_EQ(h.GetSerialNumber(), 3412);
  h.SetU8(TraceHeaderField::kHeaderVersion, 3);
  EXPECT_EQ(h.GetSerialNumber(), 0x3412);
}

TEST(TraceFileHeader, WriterFactsFallBackToTheRecordingProgram) {
  TraceFileHeader h;
  h.SetU16(TraceHeaderField::kSoftwareVersion, 0x0210);
  h.SetU32(TraceHeaderField::kSoftwareBuild, 300);
  EXPECT_EQ(h.GetWriterVersion(), 0x0210);
  EXPECT_EQ(h.GetWriterBuild(), 300u);
  EXPECT_EQ(h.GetWriterName(), "USBVantix");
  h.SetU32(TraceHeaderField::kWriterBuild, 358);
  h.SetText(TraceHeaderField::kWriterName, 32, "UsbQuorbel");
  // The version was left unset and reads 0, not 0x0210: once the writer's fields are in use, the
  // fallback is not made field by field.
  EXPECT_EQ(h.GetWriterVersion(), 0);
  EXPECT_EQ(h.GetWriterBuild(), 358u);
  EXPECT_EQ(h.GetWriterName(), "UsbQuorbel");
}

TEST(TraceFileHeader, TextFieldsStayWithinTheirWidth) {
  TraceFileHeader h;
  h.SetText(TraceHeaderField::kComment, 128, std::string(200, 'c'));
  // One of the 128 bytes is kept for the NUL, so 127 characters remain. The field starts at 234,
  // its NUL is at 361, and 362 is the first byte behind it, which must stay untouched.
  EXPECT_EQ(h.GetText(TraceHeaderField::kComment, 128), std::string(127, 'c'));
  EXPECT_EQ(h.Data()[234 + 127], 0);
  EXPECT_EQ(h.Data()[362], 0);
}

TEST(TraceFileHeader, TrailingSectionKinds) {
  for (int kind : {0, 6, 7, 8, 14, 15, 16, 17, 18, 19}) EXPECT_TRUE(IsTrailingSectionKind(kind)) << kind;
  // Includes values on both sides of the valid range. RewriteTrailingSections returns false for
  // kinds such as these.
  for (int kind : {1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 20, -1}) EXPECT_FALSE(IsTrailingSectionKind(kind)) << kind;
}

}  // namespace
