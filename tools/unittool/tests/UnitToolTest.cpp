// unittool end to end: a simulated unit of old firmware is found, flashed
// from an Intel HEX file and then found up to date.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "device/SimulatedUnitMemory.h"
#include "documents/TraceFileHeader.h"
#include "documents/UsbInfoBlock.h"
#include "generator/CGenCompiler.h"
#include "tools/testsupport/TestFolder.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testsupport::IsolatedEnvironment("USBVantix"));

struct Result {
  int exit = -1;
  std::string out;
};

// fileSizeLimit above 0: no file the tool writes may grow past that many
// 512-byte blocks, as on a full disk.
Result RunTool(const std::string& arguments, int fileSizeLimit = 0) {
  Result r;
  const std::string limit =
      fileSizeLimit > 0 ? "trap '' XFSZ; ulimit -f " + std::to_string(fileSizeLimit) + "; exec " : std::string();
  FILE* pipe = ::popen((limit + UNITTOOL_PATH + " " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  const int status = ::pclose(pipe);
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(UnitTool, OldFirmwareIsFoundFlashedAndThenUpToDate) {
  testsupport::TestFolder folder;
  const std::string unit = folder / "unit";
  ASSERT_EQ(RunTool("sim-init " + unit + " --firmware 0x0100").exit, 0);

  Result r = RunTool("discover --unit " + unit);
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.out.find("connected=0\ncode=150\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Required =  1.09 \tActual =  1.00"), std::string::npos) << r.out;

  r = RunTool("flash --unit " + unit + " --log --firmware " TEST_IMAGE_HEX);
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_NE(r.out.find("message: Updating device firmware...\nQmxs_H_Usb2_fw.hex"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(unit + "/firmware.bin"), ReadFile(TEST_IMAGE_BIN));

  // The log names the flash start: target 0xFFFF, the image's sum, its length.
  const std::string image = ReadFile(TEST_IMAGE_BIN);
  unsigned sum = 0;
  for (unsigned char c : image) sum += c;
  char expected[160];
  std::snprintf(expected, sizeof expected,
                "Command: UPDATE_FLASH(0x0F) .   Index = 0xFFFF; Value = 0x%04X .\n\tData: %02X %02X %02X %02X .\n",
                sum & 0xFFFF, static_cast<unsigned>(image.size() & 0xFF), static_cast<unsigned>((image.size() >> 8) & 0xFF),
                static_cast<unsigned>((image.size() >> 16) & 0xFF), 0u);
  const std::size_t logAt = r.out.find("log=");
  ASSERT_NE(logAt, std::string::npos);
  const std::string logPath = r.out.substr(logAt + 4, r.out.find('\n', logAt) - logAt - 4);
  EXPECT_NE(ReadFile(logPath).find(expected), std::string::npos) << ReadFile(logPath);

  // Found and accepted: nothing else is said (no "No device found").
  r = RunTool("discover --unit " + unit);
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, "connected=1\ncode=0\n");
}

// An image written with LF line ends (as text files are here) loads as
// the same image with CR LF does.
TEST(UnitTool, FlashTakesAFirmwareImageWithLineFeedsOnly) {
  testsupport::TestFolder folder;
  const std::string unit = folder / "unit";
  ASSERT_EQ(RunTool("sim-init " + unit + " --firmware 0x0100").exit, 0);
  std::string text = ReadFile(TEST_IMAGE_HEX);
  ASSERT_NE(text.find("\r\n"), std::string::npos);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  std::ofstream(folder / "lf.hex", std::ios::binary) << text;
  const Result r = RunTool("flash --unit " + unit + " --firmware " + folder / "lf.hex");
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(r.out.find("Cannot Update"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(unit + "/firmware.bin"), ReadFile(TEST_IMAGE_BIN));
}

// A unit folder whose files are no regular files (a folder, a FIFO) is read
// as a unit without them: no crash, no wait for a writer that never comes.
TEST(UnitTool, FilesThatAreNoRegularFilesAreRefused) {
  testsupport::TestFolder folder;
  const std::string unit = folder / "unit";
  ASSERT_EQ(RunTool("sim-init " + unit + " --firmware 0x0100").exit, 0);
  std::remove((unit + "/memory.dat").c_str());
  ASSERT_EQ(::mkdir((unit + "/memory.dat").c_str(), 0700), 0);
  Result r = RunTool("discover --unit " + unit);
  EXPECT_EQ(r.exit, 1) << r.out;
  EXPECT_NE(r.out.find("code=150\n"), std::string::npos) << r.out;
  ::rmdir((unit + "/memory.dat").c_str());
  ASSERT_EQ(::mkfifo((unit + "/memory.dat").c_str(), 0600), 0);
  r = RunTool("discover --unit " + unit);
  EXPECT_EQ(r.exit, 1) << r.out;
  EXPECT_NE(r.out.find("code=150\n"), std::string::npos) << r.out;
  // Without a readable state file there is no unit at all.
  std::remove((unit + "/unit.ini").c_str());
  ASSERT_EQ(::mkfifo((unit + "/unit.ini").c_str(), 0600), 0);
  r = RunTool("discover --unit " + unit);
  EXPECT_NE(r.exit, 0) << r.out;
  EXPECT_EQ(r.out.find("connected=1"), std::string::npos) << r.out;
}

TEST(UnitTool, UsageAndRefusals) {
  testsupport::TestFolder folder;
  const struct {
    std::string arguments;
    int exit;
  } cases[] = {
      {"", 2},
      {"bogus", 2},
      {"sim-init", 2},
      {"sim-init " + folder / "u" + " --firmware x", 2},
      {"sim-init " + folder / "u" + " --memory " + folder / "missing.dat", 1},
      {"sim-init " + folder / "u" + " --speed fast", 2},
      {"flash --unit " + folder / "u", 2},
      {"discover --unit " + folder / "absent", 1},
      {"flash --unit " + folder / "absent" + " --engine " + folder / "missing.rbf", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunTool(c.arguments).exit, c.exit) << c.arguments;
  }
  // A unit folder that is not there is named after the program's words, on
  // a line of its own.
  const std::string absent = folder / "absent";
  const std::string missing = "Unit folder " + absent + ": No such file or directory\n";
  std::ofstream(folder / "s.utg") << "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\npid=ACK\n";
  const struct {
    std::string arguments;
    std::string out;
  } named[] = {
      {"discover --unit " + absent, "connected=0\ncode=0\nNo device found\n" + missing},
      {"flash --unit " + absent + " --firmware " TEST_IMAGE_HEX,
       "box: Cannot Update.\n\nError while trying to update Firmware.\n" + missing},
      {"record --unit " + absent, "unittool: no unit (code 0)\n" + missing},
  };
  // Recording options cut short: the file and that it is short.
  ASSERT_EQ(RunTool("sim-init " + folder / "u").exit, 0);
  ASSERT_EQ(RunTool("rec defaults -o " + folder / "d.rec").exit, 0);
  {
    std::string rec = ReadFile(folder / "d.rec");
    std::ofstream(folder / "cut.rec", std::ios::binary) << rec.substr(0, rec.size() / 2);
    // A later program's: its USB block (the last 120 bytes) says it holds
    // 121.
    const std::uint32_t size = 121;
    rec.replace(rec.size() - 120, 4, reinterpret_cast<const char*>(&size), 4);
    rec.push_back('\0');
    std::ofstream(folder / "later.rec", std::ios::binary) << rec;
  }
  // Said once, on the refusal's line (not also as a message box).
  for (const auto& [file, why] :
       {std::pair<std::string, std::string>{folder / "cut.rec", "the file is shorter than the recording options it holds."},
        {folder / "later.rec",
         "Incompatible Recording Options Record.\nSize of Recording optionsrecord\non disk is larger than current record "
         "definition.\nCannot continue."}}) {
    for (const std::string& command : {"record --unit " + folder / "u" + " --options " + file, "rec diagram " + file}) {
      const Result refused = RunTool(command);
      EXPECT_EQ(refused.exit, 1) << command;
      EXPECT_EQ(refused.out, "unittool: cannot read the recording options " + file + ": " + why + "\n") << command;
    }
  }
  for (const auto& c : named) {
    const Result r = RunTool(c.arguments);
    EXPECT_EQ(r.exit, 1) << c.arguments;
    EXPECT_TRUE(r.out.ends_with(c.out)) << c.arguments << "\n" << r.out;
  }
  // An option no command knows is named before the usage, wherever it is.
  for (const std::string& arguments : {std::string("--bogus"), std::string("discover --bogus"), "flash --unit " + absent + " -x"}) {
    const Result r = RunTool(arguments);
    EXPECT_EQ(r.exit, 2) << arguments;
    const std::string option = arguments.substr(arguments.rfind(' ') + 1);
    EXPECT_TRUE(r.out.starts_with("unittool: unknown option " + option + "\nusage: unittool")) << r.out;
  }
  // "--help" is known: the usage of the command it follows, or all of it.
  const Result help = RunTool("flash --help");
  EXPECT_EQ(help.exit, 0);
  EXPECT_EQ(help.out, "usage: unittool flash [--unit DIR] [--log] --firmware|--engine FILE\n");
  const Result all = RunTool("--help");
  EXPECT_EQ(all.exit, 0);
  EXPECT_TRUE(all.out.starts_with("usage: unittool sim-init") && all.out.ends_with("unittool record [--unit DIR] [--options FILE]\n"))
      << all.out;
}

namespace {

std::string Field(const std::string& text, const std::string& key) {
  const std::size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return "<none>";
  const std::size_t begin = at + key.size() + 2;
  return text.substr(begin, text.find('\n', begin) - begin);
}

}  // namespace

TEST(UnitTool, GenerateDownloadsTheCompiledWordsAndRepeats) {
  testsupport::TestFolder folder;
  const std::string unit = folder / "unit";
  ASSERT_EQ(RunTool("sim-init " + unit + " --generator").exit, 0);
  const std::string script = folder / "s.utg";
  std::ofstream(script) << "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\n"
                           "frame=AUTO { pid=SETUP addr=1 endp=0 { idle=10 }\n"
                           "pid=DATA0 { data=(80 06 00 01 00 00 40 00) idle=10 } idle=TO_EOF }\n"
                           "frame=AUTO { pid=IN addr=1 endp=1 { idle=TO_EOF } }\n";

  const Result r = RunTool("generate --unit " + unit + " " + script + " --repeat 3 --seconds 0.5");
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_NE(r.out.find("repeat: 3 times\ncode=0\n"), std::string::npos) << r.out;

  // The words of the same compile, each 8-byte group reversed, at segment
  // 0's start.
  gen::CGenCompiler compiler(script, true, 1, false, false, 0);
  compiler.Compile(false);
  ASSERT_FALSE(compiler.Failed());
  const gen::CGenBitStream& words = compiler.Segment(0);
  std::string expected(static_cast<std::size_t>(words.Count()) * 4, '\0');
  for (int k = 0; k < words.Count(); ++k)
    for (int b = 0; b < 4; ++b) expected[k * 4 + b] = static_cast<char>(words.Words()[k] >> (8 * b));
  for (std::size_t g = 0; g + 8 <= expected.size(); g += 8) std::reverse(expected.begin() + g, expected.begin() + g + 8);
  const std::string memory = ReadFile(unit + "/generator.bin");
  const std::size_t start = static_cast<std::size_t>(compiler.SegmentTable(0).start) * 16;
  ASSERT_GE(memory.size(), start + expected.size());
  EXPECT_EQ(memory.substr(start, expected.size()), expected);

  const std::string state = "\n" + ReadFile(unit + "/generator.txt");
  EXPECT_EQ(Field(state, "written"), std::to_string(expected.size()));
  EXPECT_EQ(Field(state, "eog.0"), std::to_string(compiler.SegmentTable(0).end));
  const gen::GenSegmentTableEntry& t = compiler.SegmentTable(0);
  EXPECT_EQ(Field(state, "wrap.0"), std::to_string(t.wrap) + "," + std::to_string(t.wrapEnd) + ",2");
  // Stopped by command 9639 after the polls.
  EXPECT_EQ(Field(state, "running"), "0");
}

// What is wrong with what the generate command was given is the one thing
// said about it: a unit folder that is not there is the reason after the
// program's answer (not after the hardware causes the program lists for a
// unit that answers without a generator), and a script that cannot be
// opened is named, with why, after the program's words.
TEST(UnitTool, GenerateNamesWhatItCannotOpen) {
  testsupport::TestFolder folder;
  const std::string unit = folder / "unit";
  ASSERT_EQ(RunTool("sim-init " + unit + " --generator").exit, 0);
  const std::string script = folder / "s.utg";
  std::ofstream(script) << "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\npid=ACK\n";
  const std::string absent = folder / "absent", missing = folder / "missing.utg";
  const struct {
    std::string arguments;
    std::string out;
  } cases[] = {
      {"generate --unit " + absent + " " + script,
       "code=3\nNo device present\nUnit folder " + absent + ": No such file or directory\n"},
      {"generate --unit " + unit + " " + missing, "message: Selected .utg cannot be opened. (" + missing +
                                                      ": No such file or directory)\ncode=10\nParsing error\n"},
      {"generate --unit " + unit + " " + folder.path(),
       "message: Selected .utg cannot be opened. (" + folder.path() + ": Is a directory)\ncode=10\nParsing error\n"},
  };
  for (const auto& c : cases) {
    const Result r = RunTool(c.arguments);
    EXPECT_EQ(r.exit, 1) << c.arguments;
    EXPECT_EQ(r.out, c.out) << c.arguments;
  }
}

TEST(UnitTool, GenerateRefusesAUnitWithoutGenerator) {
  testsupport::TestFolder folder;
  const std::string unit = folder / "unit";
  ASSERT_EQ(RunTool("sim-init " + unit).exit, 0);
  const std::string script = folder / "s.utg";
  std::ofstream(script) << "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\npid=ACK\n";
  const Result r = RunTool("generate --unit " + unit + " " + script);
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.out.find("message: \nSystem is not configured for generation."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("code=3\nNo device present\n"), std::string::npos) << r.out;
}

TEST(UnitTool, RecordsTwoChannelsIntoTheirTraces) {
  testsupport::TestFolder folder;
  const std::string unit = folder / "unit";
  {
    std::ofstream memory(folder / "mem.dat", std::ios::binary);
    memory << SimulatedTwoChannelMemory(50);
  }
  ASSERT_EQ(RunTool("sim-init " + unit + " --memory " + folder / "mem.dat" + " --speed low").exit, 0);
  ASSERT_EQ(RunTool("rec defaults -o " + folder / "d.rec").exit, 0);
  std::string rec = ReadFile(folder / "d.rec");
  ASSERT_EQ(rec.size(), 5136u);
  // The options' base path: the traces go beside it.
  const std::string base = folder / "bus.usb";
  rec.replace(64 + 120, 256, base + std::string(256 - base.size(), '\0'));
  {
    std::ofstream out(folder / "o.rec", std::ios::binary);
    out << rec;
  }

  const Result r = RunTool("record --unit " + unit + " --options " + folder / "o.rec");
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(r.out, folder / "bus_0.usb" + "\n" + folder / "bus_1.usb" + "\n");
  for (const char* name : {"bus_0.usb", "bus_1.usb"}) {
    SCOPED_TRACE(name);
    const std::string trace = ReadFile(folder / name);
    ASSERT_GT(trace.size(), 1024u);
    TraceFileHeader header;
    std::memcpy(header.Data(), trace.data(), TraceFileHeader::kSize);
    EXPECT_EQ(header.GetItemCount(), 50u);
    EXPECT_EQ(header.GetU16(TraceHeaderField::kSerialNumber), 0x1234);
    // The high-speed capable unit's model, and the bus speed of each link.
    EXPECT_EQ(header.GetProductType(), 12);
    const TraceSectionEntry block = header.GetSection(TraceSection::kInfoBlock);
    ASSERT_EQ(block.length, UsbInfoBlock::kSize);
    const UsbInfoBlock info =
        UsbInfoBlock::FromBytes(reinterpret_cast<const std::uint8_t*>(trace.data()) + block.offset);
    EXPECT_EQ(info.channelSpeed[0], 2u);
    EXPECT_EQ(info.channelSpeed[1], 2u);
    EXPECT_EQ(info.hiSpeedBoard, 1u);
    // The options section is the options file the recording used.
    const TraceSectionEntry options = header.GetSection(TraceSection::kRecordingOptions);
    ASSERT_EQ(options.length, static_cast<std::int32_t>(rec.size()));
    EXPECT_TRUE(trace.compare(static_cast<std::size_t>(options.offset), rec.size(), rec) == 0);
  }

  // Traces that cannot be saved (a disk full at their headers, or by the
  // end of the upload) keep the old files and leave nothing else: the
  // command says why, names no trace as written, and fails.
  const std::string kept0 = ReadFile(folder / "bus_0.usb"), kept1 = ReadFile(folder / "bus_1.usb");
  auto names = [&] {
    std::vector<std::string> all;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) all.push_back(entry.path().filename());
    std::sort(all.begin(), all.end());
    return all;
  };
  const std::vector<std::string> before = names();
  for (const int blocks : {2, 16}) {
    SCOPED_TRACE(blocks);
    const Result full = RunTool("record --unit " + unit + " --options " + folder / "o.rec", blocks);
    EXPECT_EQ(full.exit, 1) << full.out;
    EXPECT_NE(full.out.find("The disk is full while accessing " + folder / "bus_0.usb"), std::string::npos) << full.out;
    for (const char* name : {"bus_0.usb", "bus_1.usb"})
      EXPECT_EQ(full.out.find(folder / name + "\n"), std::string::npos) << full.out;
    EXPECT_EQ(ReadFile(folder / "bus_0.usb"), kept0);
    EXPECT_EQ(ReadFile(folder / "bus_1.usb"), kept1);
    EXPECT_EQ(names(), before);
  }
}
