// Unit texts: decoding of the unit nibbles, the user's "hidunits.ini"
// table and where it is found, and the real plug-in loaded by path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "hiddecoder/HidDecoderApi.h"
#include "hiddecoder/HidDescriptors.h"
#include "hiddecoder/HidUnits.h"
#include "hiddecoder/tests/HidTestSupport.h"
#include "platform/core/DynamicLibrary.h"
#include "platform/core/File.h"

namespace hiddecoder {
namespace {

using test::Bytes;
using test::StoredBytes;

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
  return text;
}

// The value text of the last item of a report descriptor.
std::string LastItem(const std::string& hex, const CHidUnitTable& units) {
  // Needs two line ends in the text: the last one closes the final item and the one before it
  // closes the line above, so the item is what lies between them. The cut at the first tab then
  // drops the hex column: "Unit (cm)", tabs, "65 11" gives "Unit (cm)".
  const std::vector<std::uint8_t> bytes = Bytes(hex);
  const std::string text = FormatReportDescriptor(bytes.data(), bytes.size(), units);
  const std::size_t end = text.rfind("\r\n");
  const std::size_t start = text.rfind("\r\n", end - 1) + 2;
  const std::string line = text.substr(start, end - start);
  return line.substr(0, line.find('\t'));
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may not survive
    // the change. hadOld_ tells a variable that was set but empty from one that was not set, so
    // the destructor restores the one and removes the other.
    if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (hadOld_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Kept as a pointer and read again in the destructor, so the name must outlive the object; the
  // tests pass literals.
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

class HidUnitsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/hidunits-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  std::string Write(const std::string& relative, const std::string& text) {
    const std::string path = folder_ + "/" + relative;
    platform::MakeFolders(platform::FolderOf(path));
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the path is returned and a table can read it at once.
    std::ofstream(path) << text;
    return path;
  }

  std::string folder_;
};

TEST(HidUnits, DecodesTheNibbles) {
  const CHidUnitTable noFile{std::string()};
  struct Case {
    std::uint32_t value;
    unsigned size;
    const char* text;
  };
  // The lowest nibble picks the unit system and each higher one is a signed power of one base
  // unit. 0x00F0D121 reads from the right as system 1, length 2, mass 1, time D (13 - 16 = -3),
  // temperature 0, current F (-1). A power of 1 is printed without a number, and a power of 0 is
  // left out.
  const Case cases[] = {
      {0x11, 1, "Centimeter"},
      {0x1001, 2, "Seconds"},
      {0x00F0D121, 4, "Centimeter*2, Gram, Seconds*-3, Ampere*-1"},  // volt
      {0xE121, 2, "Centimeter*2, Gram, Seconds*-2"},
      {0x14, 1, "Degrees"},
      {0x13, 1, "Inch"},
      {0x10000003, 4, "Reserved"},
      {0x101, 2, "Gram"},
      {0x01, 1, ""},
      {0x1101, 1, ""},  // a one-byte item has no nibbles above 1
      {0, 0, "None"},
      {0x15, 1, "None"},
      {0x10, 1, "None"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Joined(FormatUnitText(c.value, c.size, noFile)), c.text) << std::hex << c.value;
}

TEST(HidUnits, UnitItemsOfAReportDescriptor) {
  const CHidUnitTable noFile{std::string()};
  // The low two bits of the prefix give the data size: 64 has none, 65 one byte, 66 two and 67
  // four. Data bytes come lowest first, so "66 01 10" is 0x1001 and "67 21 D1 F0 00" is
  // 0x00F0D121.
  EXPECT_EQ(LastItem("65 11", noFile), "Unit (Centimeter)");
  EXPECT_EQ(LastItem("66 01 10", noFile), "Unit (Seconds)");
  EXPECT_EQ(LastItem("67 21 D1 F0 00", noFile), "Unit (Centimeter*2, Gram, Seconds*-3, Ampere*-1)");
  EXPECT_EQ(LastItem("64", noFile), "Unit (None)");
  EXPECT_EQ(LastItem("65 05", noFile), "Unit (None)");
  EXPECT_EQ(LastItem("65 01", noFile), "Unit ()");
}

TEST_F(HidUnitsFiles, TheUsersTableOverridesDecodedUnits) {
  const std::string path = Write("hidunits.ini", "[Units]\n00000011=cm\n00000000=no unit\n"
                                                 "00f0d121=" + std::string(90, 'V') + "\n");
  const CHidUnitTable table(path);
  EXPECT_EQ(LastItem("65 11", table), "Unit (cm)");
  EXPECT_EQ(LastItem("64", table), "Unit (no unit)");  // no data: the key of 0
  EXPECT_EQ(LastItem("65 12", table), "Unit (Radians)");  // no entry
  // The entry has 90 characters and the lookup hands back the first 79, so longer texts are cut
  // and not refused.
  EXPECT_EQ(table.LookupUnitText(0x00F0D121), std::string(79, 'V'));
  const CHidUnitTable missing(folder_ + "/none.ini");
  EXPECT_EQ(LastItem("65 11", missing), "Unit (Centimeter)");
}

TEST_F(HidUnitsFiles, TheTableComesFromTheConfigFolderElseTheDataFolder) {
  // Both folders are redirected into the test's own, so a table of the user running the test
  // cannot change the result. Neither file exists yet, hence the empty path first.
  const ScopedEnv config("XDG_CONFIG_HOME", folder_ + "/config");
  const ScopedEnv data("ZEDA_DATA_DIR", folder_ + "/data");
  EXPECT_EQ(HidUnitsFilePath(), "");
  const std::string shipped = Write("data/hidunits.ini", "[Units]\n00000011=shipped\n");
  EXPECT_EQ(HidUnitsFilePath(), shipped);
  // The shipped table is still in place when this one is written, so the next check shows that the
  // config folder wins and not merely that it is searched.
  const std::string own = Write("config/ZEDA/hidunits.ini", "[Units]\n00000011=own\n");
  EXPECT_EQ(HidUnitsFilePath(), own);
  EXPECT_EQ(LastItem("65 11", CHidUnitTable()), "Unit (own)");
}

#ifdef HID_DECODER_LIBRARY
TEST_F(HidUnitsFiles, TheLoadedPluginListsReportDescriptors) {
  const ScopedEnv config("XDG_CONFIG_HOME", folder_ + "/config");
  Write("config/ZEDA/hidunits.ini", "[Units]\n00000011=cm\n");
  // Declared ahead of the function pointers because they point into the loaded library and are
  // valid while it stays loaded.
  platform::DynamicLibrary library;
  ASSERT_TRUE(library.Load(HID_DECODER_LIBRARY)) << library.Error();
  const auto f1 = library.SymbolAs<HidF1>("f1");
  const auto f3 = library.SymbolAs<HidF3>("f3");
  const auto f5 = library.SymbolAs<HidF5>("f5");
  ASSERT_TRUE(f1 && f3 && f5 && library.Symbol("f2") && library.Symbol("f4"));
  EXPECT_EQ(library.Symbol("_ZN8platform7Profile4UserEv"), nullptr) << "only f1-f5 are exported";

  // A standard request to an interface for descriptor type 0x22, the report descriptor; the type
  // is the high byte of the little-endian value field "00 22".
  const std::vector<std::uint8_t> setup = Bytes("81 06 00 22 00 00 36 00");
  std::vector<std::uint8_t> data = StoredBytes(
      "05 01 09 02 A1 01 09 01 A1 00 05 09 19 01 29 03 15 00 25 01 95 03 75 01 81 02 95 01 "
      "75 05 81 01 05 01 09 30 09 31 15 81 25 7F 75 08 95 02 81 06 C0 C0 65 11");
  HidDataRecord record;
  record.length = static_cast<std::uint32_t>(data.size());
  // The record holds bare pointers into the two vectors, so both have to stay alive and unresized
  // until f3 has returned.
  record.setup = setup.data();
  record.data = data.data();
  EXPECT_EQ(f3(&record), 1);
  const std::string text = record.text;
  // rfind with start 0 can match at the very beginning and nowhere else, which makes this a
  // "starts with" test.
  EXPECT_EQ(text.rfind("HID Class Report Descriptor :\r\n", 0), 0u);
  EXPECT_NE(text.find("\r\n    Input (Data, Variable, Relative)\t\t\t81 06 \r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nUnit (cm)\t\t\t\t\t\t65 11 \r\n"), std::string::npos) << text;

  // A class request to an interface with request number 4, which the HID class leaves reserved.
  const std::vector<std::uint8_t> reserved = Bytes("21 04 00 00 00 00 00 00");
  HidRequestRecord request;
  request.kind = 3;
  request.setup = reserved.data();
  EXPECT_EQ(f1(&request), 1);
  EXPECT_STREQ(request.text, "Reserved");
  EXPECT_EQ(f5(12345), 1);
}
#endif

}  // namespace
}  // namespace hiddecoder
