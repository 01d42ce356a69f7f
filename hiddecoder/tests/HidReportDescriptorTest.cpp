// The report-descriptor listing: item names and values, indentation, the
// value column with the item's bytes, wrapping, and descriptors that end
// inside an item.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hiddecoder/HidDescriptors.h"
#include "hiddecoder/HidText.h"
#include "hiddecoder/HidUnits.h"
#include "hiddecoder/tests/HidTestSupport.h"

namespace hiddecoder {
namespace {

using test::Bytes;

const std::string kHeader =
    "HID Class Report Descriptor :\r\n\r\nItem\t\t\t\t\t\tValue(Hex)\r\n" + std::string(108, '-') +
    "\r\n";

// The item lines of a listing (without the header), split at "\r\n".
std::vector<std::string> ItemLines(const std::string& hex, const CHidUnitTable& units) {
  const std::vector<std::uint8_t> bytes = Bytes(hex);
  const std::string text = FormatReportDescriptor(bytes.data(), bytes.size(), units);
  EXPECT_EQ(text.substr(0, kHeader.size()), kHeader);
  std::vector<std::string> lines;
  std::size_t start = kHeader.size();
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "text ends with a line break";
  return lines;
}

std::vector<std::string> ItemLines(const std::string& hex) {
  const CHidUnitTable noFile{std::string()};
  return ItemLines(hex, noFile);
}

// A line as the listing writes it: the text, tabs up to the value column,
// the item's bytes.
std::string Line(const std::string& text, const std::string& bytes) {
  std::string line = text;
  FillToValueColumn(line);
  return line + bytes;
}

TEST(HidReportDescriptor, ListsTheMouseDescriptor) {
  const std::vector<std::string> lines = ItemLines(
      "05 01 09 02 A1 01 09 01 A1 00 05 09 19 01 29 03 15 00 25 01 95 03 75 01 81 02 95 01 "
      "75 05 81 01 05 01 09 30 09 31 15 81 25 7F 75 08 95 02 81 06 C0 C0");
  const std::vector<std::string> expected = {
      "Usage Page (Generic Desktop Control)\t\t\t05 01 ",
      "Usage (Mouse)\t\t\t\t\t09 02 ",
      "Collection (Application)\t\t\t\tA1 01 ",
      "  Usage (Pointer)\t\t\t\t\t09 01 ",
      "  Collection (Physical)\t\t\t\tA1 00 ",
      "    Usage Page (Button)\t\t\t\t05 09 ",
      "    Usage Minimum (1)\t\t\t\t19 01 ",
      "    Usage Maximum (3)\t\t\t\t29 03 ",
      "    Logical Minimum (0)\t\t\t\t15 00 ",
      "    Logical Maximum (1)\t\t\t\t25 01 ",
      "    Report Count (3)\t\t\t\t\t95 03 ",
      "    Report Size (1)\t\t\t\t\t75 01 ",
      "    Input (Data, Variable, Absolute)\t\t\t81 02 ",
      "    Report Count (1)\t\t\t\t\t95 01 ",
      "    Report Size (5)\t\t\t\t\t75 05 ",
      "    Input (Constant)\t\t\t\t\t81 01 ",
      "    Usage Page (Generic Desktop Control)\t\t05 01 ",
      "    Usage (X)\t\t\t\t\t09 30 ",
      "    Usage (Y)\t\t\t\t\t09 31 ",
      "    Logical Minimum (-127)\t\t\t\t15 81 ",
      "    Logical Maximum (127)\t\t\t\t25 7F ",
      "    Report Size (8)\t\t\t\t\t75 08 ",
      "    Report Count (2)\t\t\t\t\t95 02 ",
      "    Input (Data, Variable, Relative)\t\t\t81 06 ",
      "  End Collection\t\t\t\t\tC0 ",
      "End Collection\t\t\t\t\tC0 "};
  EXPECT_EQ(lines, expected);
}

TEST(HidReportDescriptor, ValueTextsOfSingleItems) {
  struct Case {
    const char* bytes;
    const char* lastLine;  // without the tabs and bytes of the value column
  };
  const Case cases[] = {
      {"05 09 09 05", "Usage (Button 5)"},
      {"05 09 09 00", "Usage (No button pressed)"},
      {"05 0A 09 00", "Usage (Reserved)"},
      {"05 0A 09 07", "Usage (Instance 7)"},
      {"09 30", "Usage (Reserved)"},  // no Usage Page yet: page 0
      {"05 07 09 29", "Usage (Keyboard ESCAPE)"},
      {"05 01 09 03", "Usage (Reserved)"},
      {"05 01 09 80", "Usage (Reserved)"},  // outside the named usages
      {"06 00 FF 09 01", "Usage (Reserved)"},  // vendor page
      {"05 7E", "Usage Page (LongItem)"},
      {"05 10", "Usage Page (Reserved)"},
      {"05 84", "Usage Page (Power Page 1)"},
      {"A1 85", "Collection (Vendor)"},
      {"A1 03", "Collection (Reserved)"},
      {"A0", "Collection"},
      {"81 00", "Input (Data, Array, Absolute)"},
      {"80", "Input (Data, Array, Absolute)"},
      {"91 03", "Output (Constant)"},
      {"B1 32", "Feature (Data, Variable, Absolute, Nonlinear, No Preferred)"},
      {"16 00 80", "Logical Minimum (-32768)"},
      {"47 FF FF FF FF", "Physical Maximum (-1)"},
      {"97 FF FF FF FF", "Report Count (4294967295)"},
      {"85 02", "Report ID (2)"},
      {"39 01", "Designator Index (Hand)"},
      {"39 28", "Designator Index (Reserved)"},
      {"A9 01", "Set Delimiter (Open)"},
      {"A9 00", "Set Delimiter (Close)"},
      {"A9 02", "Set Delimiter (Unknown)"},
      {"A4", "Push"},
      {"00", "Reserved"},
      {"0D 01", "Reserved"},  // reserved item type
      {"F1 01", "Reserved"},  // above the short items
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = ItemLines(c.bytes);
    ASSERT_FALSE(lines.empty()) << c.bytes;
    const std::string& last = lines.back();
    EXPECT_EQ(last.substr(0, last.find('\t')), c.lastLine) << c.bytes;
  }
}

TEST(HidReportDescriptor, PopRestoresTheUsagePageOfPush) {
  const std::vector<std::string> lines = ItemLines("05 01 A4 05 09 09 05 B4 09 30");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], Line("Push", "A4 "));
  EXPECT_EQ(lines[3], Line("Usage (Button 5)", "09 05 "));
  EXPECT_EQ(lines[4], Line("Pop", "B4 "));
  EXPECT_EQ(lines[5], Line("Usage (X)", "09 30 "));
}

TEST(HidReportDescriptor, PushesBeyondTheStackSaveNothingAndPopsStayPaired) {
  // Page 1, 25 Push items, page 9, 25 Pop items: the five pushes past the
  // stack's 20 entries save nothing, so page 9 stays until their Pops are
  // used up; the 20 saved Pops then restore page 1.
  std::string hex = "05 01";
  for (int i = 0; i < 25; ++i) hex += " A4";
  hex += " 05 09";
  for (int i = 0; i < 5; ++i) hex += " B4";
  hex += " 09 05";
  for (int i = 0; i < 20; ++i) hex += " B4";
  hex += " 09 30 B4 09 31";  // one Pop more than Push: the page stays
  const std::vector<std::string> lines = ItemLines(hex);
  ASSERT_EQ(lines.size(), 1u + 25 + 1 + 5 + 1 + 20 + 1 + 1 + 1);
  EXPECT_EQ(lines[32], Line("Usage (Button 5)", "09 05 "));
  EXPECT_EQ(lines[53], Line("Usage (X)", "09 30 "));
  EXPECT_EQ(lines[55], Line("Usage (Y)", "09 31 "));
}

TEST(HidReportDescriptor, ListsLongItems) {
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += " 0" + std::string(1, "0123456789ABCDEF"[i]);
  const std::vector<std::string> lines = ItemLines("FE 11 05" + sixteen + " 10 FE 00 07 09 01");
  const std::vector<std::string> expected = {
      "LongItem (Tag=5, Size=17)",
      "\t\t00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ",
      "\t\t10 ",
      "LongItem (Tag=7, Size=0)",
      Line("Usage (Reserved)", "09 01 ")};
  EXPECT_EQ(lines, expected);
}

TEST(HidReportDescriptor, ItemsAtTheEndReadOnlyTheBytesPresent) {
  // A long item claiming more bytes than remain lists what is there and
  // ends the listing; a long-item prefix as the last byte, or with only its
  // size, reads the missing header bytes as 0.
  EXPECT_EQ(ItemLines("05 01 FE 08 02 AA BB"),
            (std::vector<std::string>{Line("Usage Page (Generic Desktop Control)", "05 01 "),
                                      "LongItem (Tag=2, Size=8)", "\t\tAA BB "}));
  EXPECT_EQ(ItemLines("FE"), (std::vector<std::string>{"LongItem (Tag=0, Size=0)"}));
  EXPECT_EQ(ItemLines("FE 20"), (std::vector<std::string>{"LongItem (Tag=0, Size=32)"}));
  // A short item cut short takes its value from the bytes present.
  EXPECT_EQ(ItemLines("26 FF"), (std::vector<std::string>{Line("Logical Maximum (255)", "26 FF ")}));
  EXPECT_EQ(ItemLines("27 01 02"),
            (std::vector<std::string>{Line("Logical Maximum (513)", "27 01 02 ")}));
}

TEST(HidReportDescriptor, IndentationStopsAtZero) {
  EXPECT_EQ(ItemLines("C0 09 01"),
            (std::vector<std::string>{Line("End Collection", "C0 "), Line("Usage (Reserved)", "09 01 ")}));
}

TEST(HidReportDescriptor, WrapsLongFlagListsOntoIndentedLines) {
  // Nine collections deep (18 blanks), an Input with the flags of bits 1-8
  // set: each line is cut before the word that brings it to the value
  // column, and continues on a line of 14 blanks.
  const std::vector<std::string> lines =
      ItemLines("A1 01 A1 01 A1 01 A1 01 A1 01 A1 01 A1 01 A1 01 A1 01 82 FE 01");
  const std::vector<std::string> expected = {
      Line(std::string(18, ' ') + "Input (Data, Variable, Relative, Wrap, ", "82 FE 01 "),
      Line(std::string(14, ' ') + "Nonlinear, No Preferred, Null State, Volatile, ", ""),
      std::string(14, ' ') + "Buffered Bytes)"};
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 9, lines.end()), expected);
  // Each cut comes just before the word that reaches the column.
  EXPECT_LT(TextWidth(std::string(18, ' ') + "Input (Data, Variable, Relative, Wrap, "), kValueColumn);
  EXPECT_GE(TextWidth(std::string(18, ' ') + "Input (Data, Variable, Relative, Wrap, Nonlinear"),
            kValueColumn);
  EXPECT_GE(TextWidth(std::string(14, ' ') + "Nonlinear, No Preferred, Null State, Volatile, Buffered Bytes"),
            kValueColumn);
  // Without the depth the cut comes one word later.
  EXPECT_EQ(ItemLines("82 FE 01"),
            (std::vector<std::string>{
                Line("Input (Data, Variable, Relative, Wrap, Nonlinear, ", "82 FE 01 "),
                std::string(14, ' ') + "No Preferred, Null State, Volatile, Buffered Bytes)"}));
}

TEST(HidReportDescriptor, TextWidthFollowsTheFontTable) {
  EXPECT_EQ(TextWidth(""), 0);
  EXPECT_EQ(TextWidth(" "), 4);
  EXPECT_EQ(TextWidth("W@"), 12 + 12);
  EXPECT_EQ(TextWidth("\t"), 4);
  std::string line = std::string(48, 'W');  // 576 units: past the column
  FillToValueColumn(line);
  EXPECT_EQ(line, std::string(48, 'W'));
  line = "Usage (X)";  // 56 units: one tab stop
  FillToValueColumn(line);
  EXPECT_EQ(line, "Usage (X)\t\t\t\t\t");
  line = "Usage (";  // 40 units
  FillToValueColumn(line);
  EXPECT_EQ(line, "Usage (\t\t\t\t\t\t");
}

}  // namespace
}  // namespace hiddecoder
