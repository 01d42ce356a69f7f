#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "device/CAnalyzerDevice.h"
#include "documents/CDocJobThread.h"
#include "documents/CErrorIndex.h"
#include "documents/CHardwareDescription.h"
#include "documents/TraceHeaderSignature.h"
#include "documents/tests/TestDocuments_p.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/HookGuard.h"

namespace {

std::string Folder() { return testsupport::ProcessFolder(); }

std::string PathOf(const std::string& name) { return Folder() + "/" + name; }

std::vector<std::uint8_t> Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TraceFileHeader HeaderOf(const std::vector<std::uint8_t>& bytes) {
  TraceFileHeader h;
  std::copy_n(bytes.begin(), 1024, h.Data());
  return h;
}

void PutHeader(std::vector<std::uint8_t>& bytes, const TraceFileHeader& h) { std::copy_n(h.Data(), 1024, bytes.begin()); }

// Signs a changed header the way the program would, with the default pair.
void Resign(std::vector<std::uint8_t>& bytes) {
  TraceFileHeader h = HeaderOf(bytes);
  std::uint8_t sig[128];
  ASSERT_EQ(SignTraceHeader(&TraceHeaderKeyHolder::Default(), h.Data(), 1024, sig), 1);
  TraceSectionEntry block = h.GetSignatureSection();
  // A header whose block lies outside the file keeps its old signature.
  if (block.offset < 0 || static_cast<std::size_t>(block.offset) + 128 > bytes.size()) return;
  std::copy_n(sig, 128, bytes.begin() + block.offset);
}

const char kTrace[] =
    "SOF 100\nSETUP 0 0\nDATA0 80 06 00 01 00 00 40 00\nACK\nIN 0 0\nDATA1 12 01 00 02\nACK\n"
    "OUT 0 0\nDATA1\nACK\nSOF 101\nIN 1 1 crc5=0x00\nNAK\n";

std::string WriteTrace(const std::string& name) {
  std::string path = PathOf(name);
  std::string error;
  CTestTraceFile doc(path);
  EXPECT_TRUE(WriteSynthTrace(kTrace, doc, 0, &error)) << error;
  return path;
}

class TraceFileTest : public ::testing::Test {
 protected:
  platform::RecordingMessageBoxes boxes;
};

TEST_F(TraceFileTest, AWrittenTraceReopensWithEverySection) {
  std::string path = WriteTrace("full.usb");
  std::vector<std::uint8_t> bytes = Load(path);
  TraceFileHeader h = HeaderOf(bytes);
  EXPECT_EQ(h.GetHeaderVersion(), 4);
  EXPECT_FALSE(h.IsBeingWritten());
  EXPECT_EQ(h.GetItemCount(), 13u);
  // Sections follow each other in the file's order and the file ends with
  // the markers.
  TraceSectionEntry index = h.GetSection(TraceSection::kLevel0Index);
  EXPECT_EQ(h.GetSection(TraceSection::kSegments).offset, index.End());
  EXPECT_EQ(h.GetSection(TraceSection::kSegments).length, 0);
  EXPECT_EQ(h.GetSignatureSection().offset, index.End());
  EXPECT_EQ(h.GetSignatureSection().length, 128);
  TraceSectionEntry errors = h.GetSection(TraceSection::kErrorIndex);
  EXPECT_EQ(errors.offset, index.End() + 128);
  EXPECT_GT(errors.length, 0);
  for (int e = 6; e <= 11; ++e) {
    EXPECT_EQ(h.GetSection(e).offset, errors.End()) << e;
    EXPECT_EQ(h.GetSection(e).length, 0) << e;
  }
  EXPECT_EQ(h.GetSection(TraceSection::kGraphLayout).offset, errors.End());
  EXPECT_EQ(h.GetSection(TraceSection::kNavigator).offset, h.SectionEnd(TraceSection::kGraphLayout));
  EXPECT_EQ(h.GetChannelSettingsSection().offset, h.SectionEnd(TraceSection::kNavigator));
  EXPECT_EQ(h.GetChannelSettingsSection().length, 0);
  EXPECT_EQ(h.GetSection(TraceSection::kDecodingAssociations).offset, h.GetChannelSettingsSection().End());
  EXPECT_EQ(h.SectionEnd(TraceSection::kMarkers), static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(h.GetU16(TraceHeaderField::kWriterVersion), h.GetU16(TraceHeaderField::kSoftwareVersion));

  CTestTraceFile doc;
  ASSERT_TRUE(doc.OpenTraceFile(path));
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_EQ(doc.GetLevelItemCount(0), 13u);
  ASSERT_NE(doc.GetErrorIndex(), nullptr);
  // Items 0, 3, 6, 9, 12 carry the test index's error.
  EXPECT_EQ(doc.GetErrorIndex()->GetEntryCount(2, 0), 5u);
  EXPECT_TRUE(doc.GetErrorIndex()->ContainsItem(2, MakeItemId(0, 9)));
  EXPECT_EQ(doc.GetErrorIndex()->GetCompletion(), 0u);
  EXPECT_NE(doc.GetDecoderAssociations(), nullptr);
  EXPECT_NE(doc.GetRecordingOptions(), nullptr);
}

TEST_F(TraceFileTest, TheSignatureVerifiesWithOpenSsl) {
  if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl not installed";
  std::string path = WriteTrace("openssl.usb");
  std::vector<std::uint8_t> bytes = Load(path);
  TraceFileHeader h = HeaderOf(bytes);
  Save(PathOf("openssl.hdr"), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 1024));
  TraceSectionEntry block = h.GetSignatureSection();
  Save(PathOf("openssl.sig"),
       std::vector<std::uint8_t>(bytes.begin() + block.offset, bytes.begin() + block.offset + 128));
  std::string key = std::string(ANALYZER_SOURCE_DIR) + "/data/keys/trace-header-public.der";
  std::string cmd = "openssl rsa -pubin -RSAPublicKey_in -inform DER -in " + key + " -outform PEM -out " +
                    PathOf("pub.pem") + " 2>/dev/null && openssl dgst -md5 -verify " + PathOf("pub.pem") +
                    " -signature " + PathOf("openssl.sig") + " " + PathOf("openssl.hdr") + " > " +
                    PathOf("verify.txt") + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream result(PathOf("verify.txt"));
  std::string line;
  std::getline(result, line);
  EXPECT_EQ(line, "Verified OK");
}

TEST_F(TraceFileTest, AChangedHeaderByteIsRefused) {
  std::string path = WriteTrace("tampered.usb");
  std::vector<std::uint8_t> bytes = Load(path);
  bytes[TraceHeaderField::kComment] = 'x';
  Save(path, bytes);
  CTestTraceFile doc;
  EXPECT_FALSE(doc.OpenTraceFile(path));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "Incorrect File Format!\r\n\r\nThe trace header is not intact");
  EXPECT_EQ(boxes.Shown()[0].icon(), platform::MB_ICONERROR);
  EXPECT_FALSE(doc.HasFile());
}

// A trace cut short names the file and says it is shorter than its header
// says, wherever the cut falls: in the header, in the records (the
// signature lies past the end) or in the sections after the signature. A
// file without the magic stays refused as before.
TEST_F(TraceFileTest, ATraceCutShortIsNamedAndSaidToBeShort) {
  const std::string source = WriteTrace("whole.usb");
  const std::vector<std::uint8_t> whole = Load(source);
  const TraceFileHeader h = HeaderOf(whole);
  const std::size_t signature = static_cast<std::size_t>(h.GetSignatureSection().offset);
  ASSERT_GT(signature, 1024u);
  ASSERT_GT(whole.size(), signature + 128);
  const std::string path = PathOf("cut.usb");
  const std::string total = std::to_string(whole.size());
  auto shortText = [&](std::size_t n) {
    return "Unable to open file " + path + " (the file is shorter than its header says: " + std::to_string(n) + " of " +
           total + " bytes)";
  };
  const struct {
    const char* what;
    std::size_t length;
    bool magic;
    std::string text;
  } cases[] = {
      {"in the header", 700, true, "Unable to open file " + path + " (the file is shorter than a trace header: 700 of 1024 bytes)"},
      {"after the header", 2000, true, shortText(2000)},
      {"at the signature", signature, true, shortText(signature)},
      {"in the signature", signature + 127, true, shortText(signature + 127)},
      {"after the signature", signature + 128, true, shortText(signature + 128)},
      {"one byte short", whole.size() - 1, true, shortText(whole.size() - 1)},
      {"no magic, in the header", 700, false, CTraceFile::kReadErrorText},
      {"no magic, after the header", 2000, false, CTraceFile::kNotIntactText},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.length));
    if (!c.magic) bytes[3] = 'x';
    Save(path, bytes);
    boxes.Clear();
    CTestTraceFile doc;
    EXPECT_FALSE(doc.OpenTraceFile(path)) << c.what;
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.text}) << c.what;
    EXPECT_FALSE(doc.HasFile()) << c.what;
  }
}

TEST_F(TraceFileTest, MagicAndProductTypeAreChecked) {
  struct Case {
    int offset;
    std::uint8_t value;
    const char* text;
  } cases[] = {
      {29, ' ', "Incorrect File Format!\r\n\r\nThis is not an Analyzer File"},
      {74, 9, "Incorrect File Format!\r\n\r\nThis file is produced by another Varnel Analyzer, USBVantix"},
      {74, 30, "Incorrect File Format!\r\n\r\nThis file is produced by another Varnel Analyzer, USBVantix"},
      {74, 10, nullptr},
      {74, 29, nullptr},
  };
  std::string path = WriteTrace("magic.usb");
  std::vector<std::uint8_t> original = Load(path);
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = original;
    bytes[c.offset] = c.value;
    Resign(bytes);
    Save(path, bytes);
    boxes.Clear();
    CTestTraceFile doc;
    EXPECT_EQ(doc.OpenTraceFile(path), c.text == nullptr) << c.offset << " " << int{c.value};
    if (c.text) {
      ASSERT_EQ(boxes.Texts().size(), 1u);
      EXPECT_EQ(boxes.Texts()[0], c.text);
    }
  }
}

TEST_F(TraceFileTest, AFileLeftUnfinishedIsRefused) {
  std::string path = WriteTrace("unfinished.usb");
  std::vector<std::uint8_t> bytes = Load(path);
  bytes[TraceHeaderField::kFlags] |= 1;
  Resign(bytes);
  Save(path, bytes);
  CTestTraceFile doc;
  EXPECT_FALSE(doc.OpenTraceFile(path));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "Error reading from file, invalid file format");
  EXPECT_EQ(boxes.Shown()[0].icon(), platform::MB_ICONWARNING);
}

TEST_F(TraceFileTest, ASignedCommentChangeReopens) {
  std::string path = WriteTrace("comment.usb");
  std::vector<std::uint8_t> before = Load(path);
  {
    CTestTraceFile doc;
    ASSERT_TRUE(doc.OpenTraceFile(path));
    doc.GetHeader()->SetText(TraceHeaderField::kComment, 128, "  a new comment");
    doc.WriteHeader(false);
  }
  std::vector<std::uint8_t> after = Load(path);
  TraceSectionEntry block = HeaderOf(after).GetSignatureSection();
  EXPECT_FALSE(std::equal(before.begin() + block.offset, before.begin() + block.offset + 128,
                          after.begin() + block.offset));
  CTestTraceFile doc;
  ASSERT_TRUE(doc.OpenTraceFile(path));
  std::string info = doc.GetFileInfoText();
  EXPECT_NE(info.find("\nComment:   a new comment"), std::string::npos) << info;
}

// A file that could only be opened for reading (another holder denies
// writing) keeps a changed header in memory; the file is not touched.
TEST_F(TraceFileTest, AHeaderChangeOfAReadOnlyFileStaysInMemory) {
  std::string path = WriteTrace("readonly-comment.usb");
  std::vector<std::uint8_t> before = Load(path);
  platform::File holder;
  ASSERT_TRUE(holder.Open(path, platform::File::modeRead | platform::File::shareDenyWrite));
  CTestTraceFile doc;
  ASSERT_TRUE(doc.OpenTraceFile(path));
  ASSERT_TRUE(doc.IsFileReadOnly());
  doc.GetHeader()->SetText(TraceHeaderField::kComment, 128, "a new comment");
  EXPECT_NO_THROW(doc.WriteHeader(false));
  EXPECT_EQ(doc.GetHeader()->GetText(TraceHeaderField::kComment, 128), "a new comment");
  EXPECT_TRUE(Load(path) == before);
}

TEST_F(TraceFileTest, RewritingTheMarkersTouchesOnlyTheMarkersAndTheHeader) {
  std::string path = WriteTrace("markers.usb");
  std::vector<std::uint8_t> before = Load(path);
  TraceFileHeader hb = HeaderOf(before);
  std::int32_t markersAt = hb.GetSection(TraceSection::kMarkers).offset;
  {
    CTestTraceFile doc;
    ASSERT_TRUE(doc.OpenTraceFile(path));
    doc.AddMarker(MakeItemId(0, 5), "look here", -1);
  }
  std::vector<std::uint8_t> after = Load(path);
  TraceFileHeader ha = HeaderOf(after);
  EXPECT_EQ(ha.GetSection(TraceSection::kMarkers).offset, markersAt);
  EXPECT_GT(ha.GetSection(TraceSection::kMarkers).length, hb.GetSection(TraceSection::kMarkers).length);
  EXPECT_EQ(ha.SectionEnd(TraceSection::kMarkers), static_cast<std::int64_t>(after.size()));
  // Everything between the header's end and the markers is as it was, but
  // for the signature block.
  TraceSectionEntry sig = ha.GetSignatureSection();
  for (std::int32_t i = 1024; i < markersAt; ++i) {
    if (i >= sig.offset && i < sig.offset + 128) continue;
    ASSERT_EQ(before[i], after[i]) << i;
  }
  CTestTraceFile doc;
  ASSERT_TRUE(doc.OpenTraceFile(path));
  ASSERT_EQ(doc.GetMarkerList().GetCount(), 1u);
  EXPECT_EQ(doc.GetMarkerList().GetMarker(0).text, "look here");
  EXPECT_EQ(doc.GetMarkerList().GetMarker(0).item, MakeItemId(0, 5));
  EXPECT_EQ(doc.GetMarkerList().GetMarker(0).level, 0);
  // Removing it makes the file shorter by its record.
  doc.RemoveMarker(MakeItemId(0, 5));
  EXPECT_EQ(platform::FileSize(path), after.size() - (20 + 9));
}

// A rewrite of the trailing sections that runs out of room half-way (the
// file-size limit stands in for a full disk) puts back what it overwrote:
// the file stays as it was and opens with its old markers.
TEST_F(TraceFileTest, ARewriteThatFailsHalfWayLeavesTheFileAsItWas) {
  std::string path = WriteTrace("full.usb");
  {
    CTestTraceFile doc;
    ASSERT_TRUE(doc.OpenTraceFile(path));
    doc.AddMarker(MakeItemId(0, 5), "look here", -1);
  }
  std::vector<std::uint8_t> before = Load(path);
  {
    CTestTraceFile doc;
    ASSERT_TRUE(doc.OpenTraceFile(path));
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = before.size();
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    EXPECT_THROW(doc.AddMarker(MakeItemId(0, 1), std::string(100, 'x'), -1), platform::FileException);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
  }
  EXPECT_TRUE(Load(path) == before);
  CTestTraceFile doc;
  ASSERT_TRUE(doc.OpenTraceFile(path));
  ASSERT_EQ(doc.GetMarkerList().GetCount(), 1u);
  EXPECT_EQ(doc.GetMarkerList().GetMarker(0).text, "look here");
  EXPECT_TRUE(boxes.Texts().empty());
}

// A marker that a full disk kept out of the file stays in memory, and the
// document counts as modified until the marker is in the file: the save
// that Yes to the closing question runs writes it in place once the disk
// has room, and the file then needs nothing more.
TEST_F(TraceFileTest, AMarkerAFullDiskRefusedIsWrittenByTheSaveOnceThereIsRoom) {
  testsupport::TestFolder dir;
  const std::string path = dir / "full-disk.usb";
  std::filesystem::copy_file(WriteTrace("full-disk-source.usb"), path);
  const std::vector<std::uint8_t> before = Load(path);
  {
    CTestTraceFile doc;
    ASSERT_TRUE(doc.OpenTraceFile(path));
    platform::SimulatedFullDisk disk(dir.path(), 0);
    EXPECT_THROW(doc.AddMarker(MakeItemId(0, 5), "look here", -1), platform::FileException);
    EXPECT_TRUE(Load(path) == before);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.GetMarkerList().GetCount(), 1u);

    disk.AddRoom(1 << 20);
    EXPECT_TRUE(doc.DoFileSave());
    EXPECT_FALSE(doc.IsModified());
    EXPECT_TRUE(boxes.Texts().empty());
  }
  CTestTraceFile again;
  ASSERT_TRUE(again.OpenTraceFile(path));
  ASSERT_EQ(again.GetMarkerList().GetCount(), 1u);
  EXPECT_EQ(again.GetMarkerList().GetMarker(0).text, "look here");
}

TEST_F(TraceFileTest, AKindThatNamesNoTrailingSectionChangesNothing) {
  std::string path = WriteTrace("kinds.usb");
  std::vector<std::uint8_t> before = Load(path);
  CTestTraceFile doc;
  ASSERT_TRUE(doc.OpenTraceFile(path));
  for (int kind : {1, 5, 9, 13, 20}) EXPECT_FALSE(doc.RewriteTrailingSections(kind)) << kind;
  EXPECT_EQ(Load(path), before);
}

// A version-3 file of the layout older programs wrote: no signature block,
// the error index right after the level-0 index, a BCD serial number for
// version 2.
std::vector<std::uint8_t> MakeOlderFile(const std::vector<std::uint8_t>& current, int version) {
  TraceFileHeader h = HeaderOf(current);
  TraceSectionEntry sig = h.GetSignatureSection();
  std::vector<std::uint8_t> bytes(current.begin(), current.begin() + sig.offset);
  bytes.insert(bytes.end(), current.begin() + sig.offset + 128, current.end());
  for (int e = TraceSection::kErrorIndex; e <= TraceSection::kMarkers; ++e) {
    if (e == TraceSection::kSegments) continue;
    h.SetSectionOffset(e, h.GetSection(e).offset - 128);
  }
  h.SetI32(TraceHeaderField::kChannelSettingsOffset, h.GetI32(TraceHeaderField::kChannelSettingsOffset) - 128);
  h.SetI32(TraceHeaderField::kSignatureOffset, 0);
  h.SetI32(TraceHeaderField::kSignatureLength, 0);
  h.SetU8(TraceHeaderField::kHeaderVersion, static_cast<std::uint8_t>(version));
  h.SetU16(TraceHeaderField::kSerialNumber, version < 3 ? 0x3412 : 3412);
  PutHeader(bytes, h);
  return bytes;
}

// The user answers the version question with "Update file".
struct AcceptUpdate : DocumentServices {
  int AskFileVersionUpdate(CAnalyzerDoc&) override { return 2; }
};

TEST_F(TraceFileTest, AnOlderHeaderIsUpgradedOnOpen) {
  AcceptUpdate accept;
  testsupport::HookGuard servicesHook(SetDocumentServices, &accept, nullptr);
  for (int version : {2, 3, 4}) {  // 4: a current version without room for the block
    std::string path = WriteTrace("older.usb");
    std::vector<std::uint8_t> older = MakeOlderFile(Load(path), version);
    Save(path, older);
    {
      CTestTraceFile doc;
      ASSERT_TRUE(doc.OpenTraceFile(path)) << version;
      EXPECT_TRUE(boxes.Texts().empty());
    }
    std::vector<std::uint8_t> upgraded = Load(path);
    TraceFileHeader h = HeaderOf(upgraded);
    EXPECT_EQ(h.GetHeaderVersion(), 4);
    EXPECT_EQ(h.GetU16(TraceHeaderField::kSerialNumber), 3412);
    EXPECT_EQ(h.GetSignatureSection().offset, h.SectionEnd(TraceSection::kLevel0Index));
    EXPECT_EQ(h.GetSection(TraceSection::kErrorIndex).offset, h.SectionEnd(TraceSection::kLevel0Index) + 128);
    EXPECT_EQ(h.SectionEnd(TraceSection::kMarkers), static_cast<std::int64_t>(upgraded.size()));
    // Opened again, the file is verified and not changed.
    CTestTraceFile doc;
    ASSERT_TRUE(doc.OpenTraceFile(path));
    EXPECT_EQ(doc.GetErrorIndex()->GetEntryCount(2, 0), 5u);
    EXPECT_EQ(Load(path), upgraded);
  }
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A document whose rewritten copy never reads back: the check opens it as
// a trace of another product.
class CForeignCheckTraceFile : public CToolTraceFile {
 public:
  bool IsOwnProductType(int) override { return false; }
};
class CFailingCheckTraceFile : public CTestTraceFile {
 public:
  std::unique_ptr<CAnalyzerDoc> CreateEmptyDocument() override { return std::make_unique<CForeignCheckTraceFile>(); }
};

// The upgrade and the rebuilt index are written to a copy that replaces the
// file once it reads back: the folder holds the file alone afterwards, and
// the upgraded file opens again unchanged.
TEST_F(TraceFileTest, AnUpgradeReplacesTheFileOnlyWithACopyThatReadsBack) {
  AcceptUpdate accept;
  testsupport::HookGuard servicesHook(SetDocumentServices, &accept, nullptr);
  testsupport::TestFolder dir;
  const std::string path = dir / "older.usb";
  std::filesystem::copy_file(WriteTrace("older-source.usb"), path);
  const std::vector<std::uint8_t> older = MakeOlderFile(Load(path), 3);
  Save(path, older);
  {
    CTestTraceFile doc;
    ASSERT_TRUE(doc.OpenTraceFile(path));
    EXPECT_FALSE(doc.IsFileReadOnly());
  }
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"older.usb"});
  const std::vector<std::uint8_t> upgraded = Load(path);
  EXPECT_EQ(HeaderOf(upgraded).GetHeaderVersion(), 4);
  for (int again = 0; again < 2; ++again) {
    CTestTraceFile doc;
    ASSERT_TRUE(doc.OpenTraceFile(path)) << again;
    EXPECT_EQ(Load(path), upgraded);
  }

  // A copy that would not read back is dropped: the file stays as it was,
  // and the document works from what it read without writing to it.
  Save(path, older);
  {
    CFailingCheckTraceFile doc;
    ASSERT_TRUE(doc.OpenTraceFile(path));
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_TRUE(doc.IsFileReadOnly());
    EXPECT_EQ(doc.GetErrorIndex()->GetEntryCount(2, 0), 5u);
    EXPECT_EQ(doc.GetLevelItemCount(0), 13u);
    doc.GetHeader()->SetText(TraceHeaderField::kComment, 128, "kept in memory");
    doc.WriteHeader(false);
  }
  EXPECT_EQ(Load(path), older);
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"older.usb"});
  CTestTraceFile doc;
  EXPECT_TRUE(doc.OpenTraceFile(path));
}

// The tool's document keeps no error index: opening a trace whose index
// must be rebuilt writes no empty index over it.
TEST_F(TraceFileTest, ADocumentWithoutAnErrorIndexWritesNone) {
  std::string path = WriteTrace("tool-index.usb");
  std::vector<std::uint8_t> bytes = Load(path);
  TraceFileHeader h = HeaderOf(bytes);
  h.SetU8(TraceHeaderField::kErrorIndexVersion, 2);  // an index of an older form
  PutHeader(bytes, h);
  Resign(bytes);
  Save(path, bytes);
  std::ostringstream out, err;
  ASSERT_EQ(RunTraceTool({"records", path}, out, err), 0) << err.str();
  EXPECT_EQ(Load(path), bytes);
}

// A record whose level-0 size is 0 lists as a short record; nothing reads
// past it (the AddressSanitizer pass of the test command checks that).
TEST_F(TraceFileTest, ARecordOfSizeZeroIsAShortRecord) {
  std::string path = WriteTrace("zero-size.usb");
  std::vector<std::uint8_t> bytes = Load(path);
  const TraceSectionEntry index = HeaderOf(bytes).GetSection(TraceSection::kLevel0Index);
  const std::size_t last = static_cast<std::size_t>(index.offset) + 8 + 2 * 12;  // the word of record 12
  bytes[last] = 0;
  bytes[last + 1] &= 0xF0;  // the size bits gone, the flags kept
  Save(path, bytes);
  std::ostringstream out, err;
  ASSERT_EQ(RunTraceTool({"records", path}, out, err), 0) << err.str();
  std::vector<std::string> lines;
  std::istringstream text(out.str());
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[12].substr(0, 3), "12\t");
  EXPECT_NE(lines[12].find("\tshort\t-\t-\t-\t0\t-"), std::string::npos) << lines[12];
  EXPECT_NE(lines[11].find("\ttoken\t"), std::string::npos) << lines[11];
}

TEST_F(TraceFileTest, AnUpgradeTheUserDeclinesLeavesTheFileAsItWas) {
  struct Decline : DocumentServices {
    int AskFileVersionUpdate(CAnalyzerDoc&) override { return 1; }
  } decline;
  std::string path = WriteTrace("declined.usb");
  std::vector<std::uint8_t> older = MakeOlderFile(Load(path), 3);
  Save(path, older);
  {
    testsupport::HookGuard servicesHook(SetDocumentServices, &decline, nullptr);
    CTestTraceFile doc;
    EXPECT_TRUE(doc.OpenTraceFile(path));
  }
  EXPECT_EQ(Load(path), older);
}

// A marker on an older file whose update the user declined stays out of
// that file and keeps the document modified; saved under a new name, the
// new file is brought up to date (its own question) and holds the marker,
// the older file staying as it was. Declined for the new file too, the
// marker is still only in memory: the save reports that it did not keep
// it (a close that asked waits), and the document stays modified.
TEST_F(TraceFileTest, AMarkerKeptOffADeclinedOlderFileGoesIntoTheFileSavedUnderANewName) {
  for (const int newFileAnswer : {2, 1}) {
    SCOPED_TRACE(newFileAnswer == 2 ? "new file updated" : "new file not updated");
    struct Answers : DocumentServices {
      std::vector<std::string> asked;
      int newFileAnswer = 2;
      int AskFileVersionUpdate(CAnalyzerDoc& doc) override {
        asked.push_back(doc.GetTraceFileName());
        return asked.size() == 1 ? 1 : newFileAnswer;
      }
    } answers;
    answers.newFileAnswer = newFileAnswer;
    testsupport::HookGuard servicesHook(SetDocumentServices, &answers, nullptr);
    testsupport::TestFolder dir;
    const std::string path = dir / "declined-marker.usb", saved = dir / "declined-saved.usb";
    std::filesystem::copy_file(WriteTrace("declined-marker-source.usb"), path);
    const std::vector<std::uint8_t> older = MakeOlderFile(Load(path), 3);
    Save(path, older);
    {
      CTestTraceFile doc;
      ASSERT_TRUE(doc.OpenTraceFile(path));
      doc.AddMarker(MakeItemId(0, 5), "look here", -1);
      EXPECT_TRUE(doc.IsModified());
      EXPECT_EQ(doc.OnSaveDocument(saved), newFileAnswer == 2);
      EXPECT_EQ(doc.IsModified(), newFileAnswer != 2);
      EXPECT_EQ(doc.GetMarkerList().GetCount(), 1u);
    }
    // Asked at the opening, then for the new file.
    ASSERT_EQ(answers.asked.size(), 2u);
    EXPECT_EQ(answers.asked[1], "declined-saved.usb");
    EXPECT_EQ(Load(path), older);
    EXPECT_TRUE(boxes.Texts().empty());
    if (newFileAnswer != 2) {
      EXPECT_EQ(Load(saved), older);
      continue;
    }
    // The new file is of the current form: the signature block has its room
    // before the error index.
    const TraceFileHeader written = HeaderOf(Load(saved));
    EXPECT_EQ(written.GetHeaderVersion(), 4);
    EXPECT_LT(written.SectionEnd(TraceSection::kLevel0Index), written.GetSection(TraceSection::kErrorIndex).offset);
    CTestTraceFile again;
    ASSERT_TRUE(again.OpenTraceFile(saved));
    ASSERT_EQ(again.GetMarkerList().GetCount(), 1u);
    EXPECT_EQ(again.GetMarkerList().GetMarker(0).text, "look here");
  }
}

// A file whose upgrade was declined keeps its stored form through later
// header writes (a new comment): no signed header, no signature block over
// the error index that follows the level-0 index.
TEST_F(TraceFileTest, AHeaderWriteAfterADeclinedUpgradeLeavesTheFileAsItWas) {
  struct Decline : DocumentServices {
    int AskFileVersionUpdate(CAnalyzerDoc&) override { return 1; }
  } decline;
  testsupport::HookGuard servicesHook(SetDocumentServices, &decline, nullptr);
  for (int version : {3, 4}) {  // 4: a current version without room for the block
    std::string path = WriteTrace("declined-comment.usb");
    std::vector<std::uint8_t> older = MakeOlderFile(Load(path), version);
    Save(path, older);
    {
      CTestTraceFile doc;
      ASSERT_TRUE(doc.OpenTraceFile(path)) << version;
      doc.GetHeader()->SetText(TraceHeaderField::kComment, 128, "a new comment");
      doc.WriteHeader(false);
    }
    EXPECT_TRUE(Load(path) == older) << version;
  }
}

TEST_F(TraceFileTest, ADamagedErrorIndexIsRebuilt) {
  std::string path = WriteTrace("badindex.usb");
  std::vector<std::uint8_t> bytes = Load(path);
  TraceSectionEntry e = HeaderOf(bytes).GetSection(TraceSection::kErrorIndex);
  bytes[e.offset] = 7;  // the leading words must be 0
  Save(path, bytes);
  CTestTraceFile doc;
  ASSERT_TRUE(doc.OpenTraceFile(path));
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_EQ(doc.GetErrorIndex()->GetEntryCount(2, 0), 5u);
  EXPECT_EQ(Load(path)[e.offset], 0);
}

// An index that cancels the information job once it has added one item.
class CCancellingErrorIndex : public CTestErrorIndex {
 public:
  void AddItem(CTraceEntity& reader, LevelItemId item) override {
    CTestErrorIndex::AddItem(reader, item);
    if (slot != nullptr && ItemIndex(item) == cancelAt) slot->Cancel(false);
  }
  CJobSlot* slot = nullptr;
  std::int32_t cancelAt = 0;
};

// A cancelled information pass goes on where it stopped: every item is
// added to the index once.
TEST_F(TraceFileTest, AnInformationPassResumesAfterTheLastItemItAdded) {
  std::string path = WriteTrace("resumed.usb");
  CTestTraceFile doc;
  ASSERT_TRUE(doc.OpenTraceFile(path));
  auto owned = std::make_unique<CCancellingErrorIndex>();
  CCancellingErrorIndex* index = owned.get();
  doc.SetErrorIndex(std::move(owned));
  CJobSlot& slot = doc.GetJobThread()->GetSlot(CDocJobThread::kInfoSlot);
  index->slot = &slot;
  index->cancelAt = 6;
  slot.Prepare();
  doc.CollectFileInformation(false, true, false, 0);
  EXPECT_EQ(index->GetEntryCount(2, 0), 3u);  // items 0, 3 and 6
  index->slot = nullptr;
  slot.Prepare();
  doc.CollectFileInformation(false, true, false, 0);
  EXPECT_EQ(index->GetEntryCount(2, 0), 5u);  // and 9 and 12
  EXPECT_EQ(index->GetOccurrenceCount(2, 0), 5);
}

// An index that notes whether the document's file lock is held by the
// thread that adds an item.
class CLockWatchingErrorIndex : public CTestErrorIndex {
 public:
  void AddItem(CTraceEntity& reader, LevelItemId item) override {
    CTestErrorIndex::AddItem(reader, item);
    bool free = false;
    std::thread([&] {
      free = lock->TryLock();
      if (free) lock->Unlock();
    }).join();
    if (free) ++unlockedAdds;
  }
  platform::RecursiveLock* lock = nullptr;
  int unlockedAdds = 0;
};

// The information pass changes the index under the file lock, under which
// the trailing sections are written from other threads.
TEST_F(TraceFileTest, TheInformationPassAddsItemsUnderTheFileLock) {
  std::string path = WriteTrace("locked.usb");
  CTestTraceFile doc;
  ASSERT_TRUE(doc.OpenTraceFile(path));
  auto owned = std::make_unique<CLockWatchingErrorIndex>();
  CLockWatchingErrorIndex* index = owned.get();
  index->lock = &doc.FileLock();
  doc.SetErrorIndex(std::move(owned));
  doc.CollectFileInformation(false, false, false, 0);
  EXPECT_EQ(index->GetEntryCount(2, 0), 5u);
  EXPECT_EQ(index->unlockedAdds, 0);
}

TEST_F(TraceFileTest, CountsAndSizesBeyondTheFileAreRefused) {
  std::string path = WriteTrace("counts.usb");
  std::vector<std::uint8_t> original = Load(path);
  TraceFileHeader h0 = HeaderOf(original);
  // A section that ends past the end of the file makes it shorter than
  // its header says; the other faults are read errors.
  struct Change {
    int offset;
    std::uint32_t value;
    bool pastTheEnd;
  } changes[] = {
      {TraceHeaderField::kItemCount, 0x7FFFFFFF, false},
      {TraceHeaderField::kItemCount, 14, false},
      {TraceHeaderField::kDirectory + 8 * 4 + 4, 0x7FFFFFF0, true},  // level-0 index length
      {TraceHeaderField::kDirectory + 8 * 3, 0x7FFFFF00, true},      // record stream offset
      {TraceHeaderField::kDirectory + 8 * 16 + 4, 0x10000, true},    // markers length
      {TraceHeaderField::kDirectory + 8 * 14, 0xFFFFFFF0, false},    // graph layout offset < 0
      {TraceHeaderField::kHardwareLength, 0x1000000, true},
  };
  for (const Change& c : changes) {
    std::vector<std::uint8_t> bytes = original;
    TraceFileHeader h = h0;
    h.SetU32(c.offset, c.value);
    PutHeader(bytes, h);
    Resign(bytes);
    Save(path, bytes);
    boxes.Clear();
    CTestTraceFile doc;
    EXPECT_FALSE(doc.OpenTraceFile(path)) << c.offset << " " << c.value;
    ASSERT_EQ(boxes.Texts().size(), 1u) << c.offset;
    if (c.pastTheEnd)
      EXPECT_TRUE(boxes.Texts()[0].starts_with("Unable to open file " + path + " (the file is shorter than its header says: " +
                                               std::to_string(bytes.size()) + " of "))
          << boxes.Texts()[0];
    else
      EXPECT_EQ(boxes.Texts()[0], "Error reading from file, invalid file format");
  }
  // A record size that no record reader holds.
  std::vector<std::uint8_t> bytes = original;
  TraceSectionEntry index = h0.GetSection(TraceSection::kLevel0Index);
  // Stored form: 0, 1, then the words; make the first word's size 0xFFF
  // with the overflow bit pattern of a larger value.
  std::size_t word = static_cast<std::size_t>(index.offset) + 8;
  bytes[word] = 0xFF;
  bytes[word + 1] |= 0x0F;
  Save(path, bytes);
  boxes.Clear();
  CTestTraceFile doc;
  EXPECT_FALSE(doc.OpenTraceFile(path));
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "Error reading from file, invalid file format");
}

TEST(ErrorIndexTest, RoundTripKeepsEntriesAndCountsBeyondTheListed) {
  std::string path = PathOf("errors.idx");
  CTestErrorIndex index;
  std::uint8_t dummy[16] = {};
  (void)dummy;
  for (std::uint32_t i = 0; i < 10001; ++i) index.AddItemToType(2, MakeItemId(0, i), 0);
  index.AddItemToType(4, MakeItemId(1, 7), 1);
  index.AddItemToType(4, MakeItemId(0, 8), 1);
  EXPECT_EQ(index.GetEntryCount(2, 0), 10000u);
  EXPECT_EQ(index.GetOccurrenceCount(2, 0), 10001);
  index.Close();
  {
    platform::File f(path, platform::File::modeCreate | platform::File::modeReadWrite);
    index.Write(f);
  }
  CTestErrorIndex back;
  {
    platform::File f(path, platform::File::modeRead);
    back.Read(f, f.GetLength());
    EXPECT_EQ(f.GetPosition(), f.GetLength());
  }
  EXPECT_EQ(back.GetEntryCount(2, 0), 10000u);
  EXPECT_EQ(back.GetOccurrenceCount(2, 0), 10001);
  // Only the level-0 entry of the row with flags 0 is written.
  EXPECT_EQ(back.GetEntryCount(4, 1), 1u);
  EXPECT_EQ(back.GetOccurrenceCount(4, 1), 1);
  EXPECT_TRUE(back.ContainsItem(4, MakeItemId(0, 8)));
  EXPECT_FALSE(back.ContainsItem(4, MakeItemId(1, 8)));
  EXPECT_EQ(back.GetOccurrenceCount(1, 0), -1);
  back.ConfirmZeroCounts(LevelMask(1));
  EXPECT_EQ(back.GetOccurrenceCount(1, 0), 0);
}

// The stream counts the entries it holds: a row whose flags were switched to
// writing every level after its entries were added still reads back whole.
TEST(ErrorIndexTest, ARowCountsTheEntriesItWrites) {
  std::string path = PathOf("flags.idx");
  CTestErrorIndex index;
  index.AddItemToType(4, MakeItemId(1, 7), 1);
  index.AddItemToType(4, MakeItemId(0, 8), 1);
  index.GetRow(2, 1)->flags = 1;
  {
    platform::File f(path, platform::File::modeCreate | platform::File::modeReadWrite);
    index.Write(f);
  }
  CTestErrorIndex back;
  {
    platform::File f(path, platform::File::modeRead);
    back.Read(f, f.GetLength());
    EXPECT_EQ(f.GetPosition(), f.GetLength());
  }
  // Of the two entries written, the row keeps the one on its type's level.
  EXPECT_EQ(back.GetEntryCount(4, 1), 1u);
  EXPECT_TRUE(back.ContainsItem(4, MakeItemId(0, 8)));
}

TEST(ErrorIndexTest, ANewRootWritesNeitherRangeNorChildren) {
  std::string path = PathOf("root.idx");
  CTestErrorIndex index;
  {
    platform::File f(path, platform::File::modeCreate | platform::File::modeReadWrite);
    index.Write(f);
  }
  // 4 + 4 + 2 + 2 + rows (2 channels x 3 types x 36 bytes) + 4 + 4 + 1 + 1 + 2 + 4.
  EXPECT_EQ(platform::FileSize(path), 4u + 4 + 2 + 2 + 6 * 36 + 4 + 4 + 1 + 1 + 2 + 4);
}

TEST(ErrorIndexTest, ATreeOfRangesMergesIntoTheRootAndReadsBack) {
  std::string path = PathOf("tree.idx");
  CTestErrorIndex root;
  root.SetSizeMapEntry(1, 100);
  struct Reader {} ;
  for (std::uint32_t i = 0; i < 250; ++i) {
    CErrorIndex* leaf = root.FindOrCreateNode(static_cast<std::int32_t>(i));
    ASSERT_NE(leaf, nullptr);
    if (i % 50 == 0) leaf->AddItemToType(1, MakeItemId(0, i), 0);
    leaf->SetCompletion(0);
  }
  ASSERT_EQ(root.Children().size(), 3u);
  root.Children()[1]->RebuildLabel();
  root.Close();
  EXPECT_EQ(root.GetEntryCount(1, 0), 5u);
  {
    platform::File f(path, platform::File::modeCreate | platform::File::modeReadWrite);
    root.Write(f);
  }
  CTestErrorIndex back;
  {
    platform::File f(path, platform::File::modeRead);
    back.Read(f, f.GetLength());
  }
  EXPECT_EQ(back.Children().size(), 3u);
  EXPECT_EQ(back.GetEntryCount(1, 0), 5u);
  EXPECT_EQ(back.Children()[1]->GetLabel().substr(0, 6), "    B ");
  EXPECT_EQ(back.GetLabel().substr(0, 4), "  A ");
}

// Opens a few hundred randomly damaged copies of a small trace: every one
// opens or is refused with a message, none crashes.
TEST(TraceFileFuzz, DamagedCopiesNeverCrash) {
  std::string path = WriteTrace("fuzz-source.usb");
  const std::vector<std::uint8_t> original = Load(path);
  const TraceFileHeader h0 = HeaderOf(original);
  std::mt19937 random(20240611);
  platform::RecordingMessageBoxes boxes;
  std::string copy = PathOf("fuzz.usb");
  int opened = 0, refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> bytes = original;
    switch (round % 3) {
      case 0: {  // a header field changed and signed again
        TraceFileHeader h = h0;
        int offset = 75 + static_cast<int>(random() % (738 - 75 - 4));
        h.SetU32(offset, static_cast<std::uint32_t>(random()));
        PutHeader(bytes, h);
        Resign(bytes);
        break;
      }
      case 1: {  // bytes after the header changed
        int n = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < n; ++i) bytes[1024 + random() % (bytes.size() - 1024)] = static_cast<std::uint8_t>(random());
        break;
      }
      default:  // cut short
        bytes.resize(random() % bytes.size());
        break;
    }
    Save(copy, bytes);
    boxes.Clear();
    CTestTraceFile doc;
    if (doc.OpenTraceFile(copy)) {
      ++opened;
      std::vector<std::uint8_t> buffer(64);
      for (std::uint32_t i = 0; i < doc.GetLevelItemCount(0); ++i) doc.ReadItemBytes(MakeItemId(0, i), buffer.data(), 64);
    } else {
      ++refused;
      EXPECT_FALSE(doc.HasFile());
    }
  }
  EXPECT_EQ(opened + refused, 300);
  EXPECT_GT(refused, 0);
}

TEST(TraceTool, SynthHeaderAndRecords) {
  std::string input = PathOf("tool.txt");
  std::ofstream(input) << kTrace;
  std::string output = PathOf("tool.usb");
  std::ostringstream out, err;
  ASSERT_EQ(RunTraceTool({"synth", input, "-o", output, "--product-type", "11"}, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), "");
  std::ostringstream header;
  ASSERT_EQ(RunTraceTool({"header", output}, header, err), 0);
  EXPECT_NE(header.str().find("product_type=11\n"), std::string::npos);
  EXPECT_NE(header.str().find("item_count=13\n"), std::string::npos);
  EXPECT_NE(header.str().find("sig_length=128\n"), std::string::npos);
  std::ostringstream records;
  ASSERT_EQ(RunTraceTool({"records", output}, records, err), 0);
  std::vector<std::string> lines;
  std::istringstream in(records.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[1].substr(0, 5), "1\t0\tf");
  EXPECT_NE(lines[1].find("\ttoken\tSETUP\t0\t0\t"), std::string::npos) << lines[1];
  EXPECT_NE(lines[11].find("\tIN\t1\t1\t3\tBad CRC5"), std::string::npos) << lines[11];
  std::ostringstream info;
  ASSERT_EQ(RunTraceTool({"info", output}, info, err), 0);
  // The file information text as the program shows it: the file name
  // first, the item word in lower case.
  EXPECT_EQ(info.str().rfind("File name :   ", 0), 0u) << info.str();
  EXPECT_NE(info.str().find("Number of packets:   13\n"), std::string::npos) << info.str();
  // The buffer sized by the device object the program holds (two channels
  // of 0x2000000 addresses until a unit answers), as the program's File
  // Information and its Recording Options show it at step 10.
  EXPECT_NE(info.str().find("  Buffer Size : 4.000 MB\n"), std::string::npos) << info.str();
  EXPECT_EQ(GetCurrentAnalyzerDevice(), nullptr);
  std::ostringstream usage;
  EXPECT_EQ(RunTraceTool({"frobnicate"}, out, usage), 2);
  // A file that cannot be opened is refused in the program's words, with
  // the file and why.
  for (const char* command : {"info", "errors", "records", "header"}) {
    std::ostringstream missing;
    EXPECT_EQ(RunTraceTool({command, PathOf("missing.usb")}, out, missing), 1) << command;
    EXPECT_EQ(missing.str(), "Unable to open file " + PathOf("missing.usb") + " (No such file or directory)\n") << command;
  }
}

// The sample trace a newcomer opens holds the damaged packets its text
// promises: a wrong CRC5, a wrong CRC16 and a PID byte that fails its check.
TEST(TraceTool, TheSampleTraceHoldsTheDamagedPacketsItNames) {
  std::ostringstream out, err;
  ASSERT_EQ(RunTraceTool({"synth", std::string(ANALYZER_SOURCE_DIR) + "/data/samples/sample.txt", "-o", PathOf("sample.usb")},
                         out, err),
            0)
      << err.str();
  ASSERT_EQ(RunTraceTool({"errors", PathOf("sample.usb")}, out, err), 0) << err.str();
  for (const char* line : {"Bad PID\t1\n", "Bad CRC5\t1\n", "Bad CRC16\t1\n"})
    EXPECT_NE(out.str().find(line), std::string::npos) << line << out.str();
}

// Without a user to ask, an older trace is not rewritten: "info" and
// "errors" leave it byte for byte.
TEST(TraceTool, AnOlderTraceIsReadWithoutBeingRewritten) {
  std::string input = PathOf("older-tool.txt");
  std::ofstream(input) << kTrace;
  const std::string path = PathOf("older-tool.usb");
  std::ostringstream out, err;
  ASSERT_EQ(RunTraceTool({"synth", input, "-o", path}, out, err), 0) << err.str();
  const std::vector<std::uint8_t> older = MakeOlderFile(Load(path), 3);
  Save(path, older);
  ASSERT_EQ(RunTraceTool({"info", path}, out, err), 0) << err.str();
  ASSERT_EQ(RunTraceTool({"errors", path}, out, err), 0) << err.str();
  EXPECT_TRUE(Load(path) == older);
}

}  // namespace

namespace {

// A description of the kind read from its stored bytes (after the kind word).
std::string HardwareText(std::uint16_t kind, const std::vector<std::uint8_t>& bytes) {
  testsupport::TestFolder folder;
  const std::string path = folder / "hw.bin";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  platform::File file(path, platform::File::modeRead);
  CHardwareDescription d(kind);
  d.Read(file, static_cast<std::uint32_t>(bytes.size()));
  return d.GetInfoText();
}

std::vector<std::uint8_t> UnitRecord(std::size_t size, std::uint32_t serial, std::uint16_t slots = 0) {
  std::vector<std::uint8_t> r(size, 0);
  for (int i = 0; i < 4; ++i) r[2 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
  r[6] = 0x31, r[8] = 0x02;            // motherboard 0x31, version 2
  r[10] = 0x05, r[11] = 0x01;          // ROM 1.05
  r[12] = 0x57, r[13] = 0x02;          // engine 2.57
  r[14] = 0x09, r[15] = 0x01;          // firmware 1.09
  r[16] = static_cast<std::uint8_t>(slots);
  return r;
}

}  // namespace

TEST(HardwareDescription, TextsOfAChassisAndOfAnAnalyzerSet) {
  const std::string versions =
      "   Motherboard: 0x31 Version: 0x02\r\n   Firmware version: 1.09 ( ROM 1.05 )\r\n   Kestralon version: 2.57\r\n";
  std::vector<std::uint8_t> chassis = {1, 0, 0, 0};
  for (auto part : {UnitRecord(146, 77, 2), UnitRecord(152, 1234), UnitRecord(152, 4321)})
    chassis.insert(chassis.end(), part.begin(), part.end());
  EXPECT_EQ(HardwareText(1, chassis), "Chassis Serial Number: 00077\r\n" + versions + "Slot 0 Serial Number: 01234\r\n" +
                                          versions + "Slot 1 Serial Number: 04321\r\n" + versions);
  std::vector<std::uint8_t> set = {1, 0, 0, 0, 1, 0, 0, 0};
  const auto unit = UnitRecord(152, 9);
  set.insert(set.end(), unit.begin(), unit.end());
  EXPECT_EQ(HardwareText(2, set), "Analyzer 0 Serial Number: 00009\r\n" + versions);
  // No units, another version, a unit record cut short: no analyzer lines.
  EXPECT_EQ(HardwareText(2, {1, 0, 0, 0, 0, 0, 0, 0}), "");
  EXPECT_EQ(HardwareText(2, {2, 0, 0, 0, 1, 0, 0, 0}), "");
  EXPECT_EQ(HardwareText(2, {1, 0, 0, 0, 1, 0, 0, 0, 5}), "");

  // An empty analyzer set is stored as kind, version and count: 10 bytes.
  testsupport::TestFolder folder;
  {
    platform::File file(folder / "empty.bin", platform::File::modeCreate | platform::File::modeReadWrite);
    CHardwareDescription empty(2);
    empty.Write(file);
    EXPECT_EQ(file.GetLength(), 10u);
    EXPECT_EQ(empty.GetInfoText(), "");
  }
}
