// Recording memory to packet records: packets, conditions and the words
// that carry over between blocks, as a two-channel unit sends them (each
// 32-bit half byte-swapped).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CUsbErrorIndex.h"
#include "documents/CUsbTraceFile.h"
#include "documents/DocumentServices.h"
#include "documents/RecordingChannelDocument.h"
#include "documents/UsbRecordingParser.h"
#include "device/CUsbRecOptions.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/TraceTool.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/tests/PacketRecordTestSource_p.h"

namespace {

constexpr std::uint32_t kStart = 0xC0000000u;
constexpr std::uint32_t kLast = 1u << 29;

struct Memory {
  std::vector<std::uint8_t> bytes;
  Memory& Word(std::uint32_t w0, std::uint32_t w1) {
    for (std::uint32_t w : {w0, w1})
      for (int b = 3; b >= 0; --b) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
    return *this;
  }
};

struct Parsed {
  std::vector<std::vector<std::uint8_t>> records;
  std::array<std::uint32_t, 40> counters{};
};

// Feeds the blocks in turn, collecting every delivered record; with
// `inputs` (per sample) the external-input samples are saved.
Parsed Parse(const std::vector<Memory>& blocks, int channel = 0, int inputs = 0) {
  Parsed out;
  UsbRecordingParser parser;
  parser.Configure(2, 2, channel, 1, inputs != 0 ? inputs : 8, inputs != 0);
  parser.SetCounters(out.counters.data());
  for (const Memory& m : blocks) {
    const std::uint8_t* data = m.bytes.data();
    auto length = static_cast<std::uint32_t>(m.bytes.size());
    const std::uint8_t* record = nullptr;
    std::uint32_t recordLength = 0;
    while (parser.Parse(data, length, record, recordLength)) out.records.emplace_back(record, record + recordLength);
  }
  return out;
}

std::uint8_t Rev(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r |= static_cast<std::uint8_t>(0x80 >> i);
  return r;
}

}  // namespace

TEST(UsbRecordingParser, AFullSpeedPacketGetsItsBytesEopAndSyncCount) {
  Memory m;
  m.Word(0x00000000, 0x11).Word(0x00010000, 0x22);  // skipped: no record in progress
  m.Word(kStart | 0x0100, 0x0100 | 0x80);          // full speed, SYNC 0x80
  m.Word((3u << 16), 0x44332211);
  m.Word(kLast | (1u << 16) | (2u << 24), 0x6655);
  m.Word(kStart | 0x0200, 0x0100 | 0x80);  // the next packet finishes it
  Parsed p = Parse({m});
  ASSERT_EQ(p.records.size(), 1u);
  const auto& r = p.records[0];
  ASSERT_EQ(r.size(), 10u + 6 + 1);
  EXPECT_EQ(r[0] & 0x0F, 1);                       // full speed packet
  EXPECT_EQ(r[1] & 0x60, 0x60);                    // EOP count valid, SYNC present
  EXPECT_EQ(r[1] & 0x0F, 2);                       // EOP count
  EXPECT_EQ(r[10], Rev(0x11));
  EXPECT_EQ(r[15], Rev(0x66));
  EXPECT_EQ(r[16], 7);                             // zero bits below the SYNC's one
  EXPECT_EQ(p.counters[15], 2u);
  EXPECT_EQ(p.counters[2], 2u);
}

TEST(UsbRecordingParser, ARecordGoesOnInTheNextBlock) {
  Memory a, b;
  a.Word(kStart, 0x00E1);  // high-speed packet, PID 0xE1 (OUT)
  b.Word(0x00020000, 0x00332211).Word(kLast | 9, 0).Word(kStart, 0x00E1);
  Parsed p = Parse({a, b});
  ASSERT_EQ(p.records.size(), 1u);
  EXPECT_EQ(p.records[0].size(), 14u);  // PID and three bytes
  EXPECT_EQ(p.records[0][10], Rev(0xE1));
  // The length count 9 is kept (at least payload + 3).
  EXPECT_EQ((p.records[0][1] & 0x1F) | ((p.records[0][2] >> 2) << 5), 9);
}

TEST(UsbRecordingParser, AShortHighSpeedStartOfFrameLengthIsRaised) {
  Memory m;
  m.Word(kStart, 0x00A5);  // SOF
  m.Word(0x00010000, 0x2211).Word(kLast | 2, 0).Word(kStart, 0x00A5);
  Parsed p = Parse({m});
  ASSERT_EQ(p.records.size(), 1u);
  // Payload 3 (PID and two bytes): a length below 3 + 7 becomes 3 + 9.
  EXPECT_EQ((p.records[0][1] & 0x1F) | ((p.records[0][2] >> 2) << 5), 12);
  EXPECT_EQ(p.counters[12], 1u);
}

TEST(UsbRecordingParser, ASaturatedEopTakesTheFollowingSe0) {
  Memory m;
  m.Word(kStart | 0x0100, 0x0100 | 0x80);
  m.Word(kLast | (15u << 24), 0x11);
  m.Word(kStart | 0x0200, 0x0700 | 20);  // SE0 of 20 byte times
  m.Word(kStart | 0x0300, 0x0100 | 0x80);
  m.Word(kStart | 0x0400, 0x0100 | 0x80);
  Parsed p = Parse({m});
  ASSERT_EQ(p.records.size(), 2u);  // the SE0 made no record of its own
  EXPECT_EQ((p.records[0][1] & 0x0F) | ((p.records[0][2] >> 2) & 3) << 4, 20);
  EXPECT_EQ(p.counters[6], 1u);
  EXPECT_EQ(p.counters[11], 1u);
}

TEST(UsbRecordingParser, AContinuingConditionIsOneRecord) {
  Memory m;
  m.Word(kStart | 0x0100, 0x0800 | 255);  // chirp K, still going on
  m.Word(kStart | 0x0900, 0x0800 | 255);  // chirp K again
  m.Word(kStart | 0x1000, 0x0100 | 0x80);  // finishes it
  Parsed p = Parse({m});
  ASSERT_EQ(p.records.size(), 1u);
  EXPECT_EQ(p.records[0][0] & 0x08, 0x08);
  EXPECT_EQ(p.records[0].size(), 18u);  // header and the duration
  EXPECT_EQ(p.counters[10], 1u);
  EXPECT_EQ(p.counters[17], 1u);
}

TEST(UsbRecordingParser, WordsOfTheOtherChannelAreSkipped) {
  Memory m;
  m.Word(kStart, 0x1000 | 0x00E1);  // channel 1
  m.Word(0x00100000, 0x11);         // channel 1 data
  m.Word(kStart, 0x00E1);           // channel 0
  m.Word(kLast | 5, 0);
  m.Word(kStart, 0x00E1);
  Parsed p = Parse({m}, 0);
  ASSERT_EQ(p.records.size(), 1u);
  EXPECT_EQ(p.counters[20], 2u);  // the channel-1 start word and its data word
  EXPECT_EQ(p.records[0].size(), 11u);
}

TEST(UsbRecordingParser, ARecordNeverOutgrowsItsBuffer) {
  Memory m;
  m.Word(kStart | 0x0100, 0x0100 | 0x80);
  for (int i = 0; i < 600; ++i) m.Word((3u << 16) | 0x0F, 0xFFFFFFFF);  // stuff flags on every word
  m.Word(kStart, 0x00E1);
  Parsed p = Parse({m});
  ASSERT_GE(p.records.size(), 1u);
  EXPECT_LE(p.records[0].size(), 2000u + 1 + 261 + 261);
  EXPECT_EQ(p.counters[14], 1u);
}

// The external-input block the recording writes is the one the record
// accessor reads: every payload length at full and high speed, with 2, 4
// and 8 inputs a sample, gives its bytes and its samples back (with 2 or 4
// inputs, a packet whose data words fill the samples' bytes evenly gets a
// spare byte of samples, which the reader counts in).
TEST(UsbRecordingParser, TheExternalInputBlockReadsBackAtEveryLength) {
  for (const int w : {2, 4, 8}) {
    for (const bool highSpeed : {false, true}) {
      for (int bytes = 1; bytes <= 21; ++bytes) {
        SCOPED_TRACE(std::to_string(w) + " inputs, " + (highSpeed ? "hs" : "fs") + ", " + std::to_string(bytes) +
                     " data bytes");
        Memory m;
        // Full speed: the SYNC in the start word; high speed: the PID.
        m.Word(kStart, highSpeed ? 0x00C3 : 0x0100 | 0x80);
        std::vector<std::uint32_t> samples;
        int at = 0;
        while (at < bytes) {
          const int n = std::min(4, bytes - at);
          std::uint32_t data = 0;
          for (int k = 0; k < n; ++k) data |= static_cast<std::uint32_t>(at + k + 1) << (8 * k);
          at += n;
          const std::uint32_t sample = static_cast<std::uint32_t>(samples.size() * 5 + 3) & ((1u << w) - 1);
          samples.push_back(sample);
          std::uint32_t w0 = static_cast<std::uint32_t>(n - 1) << 16 | sample << (16 - w);
          if (at >= bytes && !highSpeed) w0 |= kLast | 2u << 24;
          m.Word(w0, data);
        }
        if (highSpeed) m.Word(kLast | static_cast<std::uint32_t>(bytes + 6), 0);  // the length count
        m.Word(kStart, 0x00E1);
        Parsed p = Parse({m}, 0, w);
        ASSERT_EQ(p.records.size(), 1u);

        MemoryRecordSource source;
        source.inputs = w;
        const LevelItemId item = source.Add(p.records[0]);
        CUsbPacketEntity entity(&source);
        entity.LoadRecord(item);
        const std::uint32_t payload = static_cast<std::uint32_t>(bytes + (highSpeed ? 1 : 0));
        ASSERT_EQ(entity.GetPayloadLength(), payload);
        const std::uint8_t* record = entity.GetRecordBytes();
        for (int k = 0; k < bytes; ++k)
          EXPECT_EQ(record[10 + (highSpeed ? 1 : 0) + k], Rev(static_cast<std::uint8_t>(k + 1))) << k;
        if (!highSpeed) EXPECT_EQ(entity.GetSyncByte(), 7);
        int count = 0, width = 0;
        const std::uint8_t* block = entity.GetExternalInputs(count, width);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(width, w);
        ASSERT_GE(count, static_cast<int>(samples.size()));
        ASSERT_LE(static_cast<int>(samples.size()) * w, entity.GetExternalDataLength() * 8);
        for (std::size_t j = 0; j < samples.size(); ++j) {
          std::uint32_t read = 0;
          for (int b = 0; b < w; ++b) {
            const std::size_t bit = j * static_cast<std::size_t>(w) + static_cast<std::size_t>(b);
            read = read << 1 | ((block[bit / 8] >> (7 - bit % 8)) & 1u);
          }
          EXPECT_EQ(read, samples[j]) << "sample " << j;
        }
      }
    }
  }
}

// A chirp still going on, then VBus: the segment opened there gets its
// length written over the chirp record's duration in the file, closed at
// the next record after the VBus one, or, still open at the end, lasting to
// the last time stamp.
TEST(UsbRecordingParser, TimeSegmentLengthsAreWrittenIntoTheChannelFile) {
  testsupport::TestFolder folder;
  struct Case {
    bool closed;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    Memory m;
    m.Word(kStart | 0x0100, 0x0800 | 255);    // chirp K, still going on
    m.Word(kStart | 0x4000, 0x0C00 | 5);      // VBus
    m.Word(kStart | 0x9000, 0x00E1);          // a packet after it
    if (c.closed) m.Word(kStart | 0xA000, 0x00E1);
    m.Word(0xFFFFFFFF, 0);
    const std::string path = folder / (c.closed ? "closed.usb" : "open.usb");
    RecordingChannelDocument channel(path, nullptr, nullptr);
    channel.BeginRecording(0, 1, 0);
    channel.AppendRawData(m.bytes.data(), m.bytes.size());
    std::unique_ptr<CUsbTraceFile> doc = channel.TakeDocument();
    const auto& segments = doc->GetRecordingParser()->Segments();
    ASSERT_EQ(segments.size(), 1u) << c.closed;
    EXPECT_EQ(segments[0].closed, c.closed ? 1u : 0u);
    EXPECT_EQ(segments[0].recordOffset, 0u);
    EXPECT_DOUBLE_EQ(segments[0].initialLength, 14250.0);
    const std::int64_t records = doc->GetHeader()->GetSection(TraceSection::kRecords).offset;
    doc->FinishRecordingFile();
    const double expected =
        c.closed ? segments[0].length
                 : static_cast<double>(UsbRecordingParser::StampTime(doc->GetRecordingParser()->LastStamp()) -
                                       UsbRecordingParser::StampTime(segments[0].timeStamp)) /
                       100.0;
    EXPECT_GT(expected, 14250.0) << c.closed;
    std::ifstream in(path, std::ios::binary);
    in.seekg(records + 10);
    double stored = 0;
    in.read(reinterpret_cast<char*>(&stored), sizeof stored);
    EXPECT_DOUBLE_EQ(stored, expected) << c.closed;
  }
}

// At the end of a recording, bad transceiver packets counted on the upload
// are told when the upload diagnostics of the main frame's display options
// were on as the recording's document was made; else nothing is said.
TEST(UsbRecordingParser, BadTransceiverPacketsAreToldWithTheDiagnosticsFlag) {
  testsupport::TestFolder folder;
  for (const bool diagnostics : {false, true}) {
    SCOPED_TRACE(diagnostics);
    CUsbDisplayOptions options;
    options.DebugFlags = diagnostics ? CUsbTraceFile::kDiagnosticsFlag : 0;
    struct Services : DocumentServices {
      const CDisplayOptions* GetMainFrameDisplayOptions() override { return options; }
      const CDisplayOptions* options = nullptr;
    } services;
    services.options = &options;
    SetDocumentServices(&services);
    Memory m;
    m.Word(kStart | 0x9000, 0x00E1);
    m.Word(0xFFFFFFFF, 0);
    RecordingChannelDocument channel(folder / "bad.usb", nullptr, nullptr);
    channel.BeginRecording(0, 1, 0);
    channel.AppendRawData(m.bytes.data(), m.bytes.size());
    std::unique_ptr<CUsbTraceFile> doc = channel.TakeDocument();
    ASSERT_NE(doc->GetUsbErrorIndex(), nullptr);
    doc->GetUsbErrorIndex()->UploadCounters()[1] = 3;
    platform::RecordingMessageBoxes boxes;
    doc->FinishRecordingFile();
    SetDocumentServices(nullptr);
    EXPECT_EQ(boxes.Texts(), diagnostics ? std::vector<std::string>{"3 Bad Tranceiver (FF) Packets Found!!\n\nCheck File Info!!"}
                                         : std::vector<std::string>{});
  }
}

namespace {

// The records lines of a trace without their index and time columns.
std::vector<std::string> RecordRows(const std::string& trace) {
  std::ostringstream out, err;
  EXPECT_EQ(RunTraceTool({"records", trace}, out, err), 0) << err.str();
  std::vector<std::string> rows;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    std::istringstream parts(line);
    for (std::string cell; std::getline(parts, cell, '\t');) cells.push_back(cell);
    if (cells.size() < 10) continue;
    std::string row;
    for (std::size_t i = 1; i < cells.size(); ++i)
      if (i != 3) row += cells[i] + " ";
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

namespace {

// What the program's reader makes of each packet of a trace: payload bytes,
// SYNC byte, CRC and the external-input samples as the External Data
// window lists them.
struct ReadPacket {
  std::vector<std::uint8_t> payload;
  int sync = -1;
  bool crcVerifiedGood = false;
  std::string inputs;
};
std::vector<ReadPacket> ReadPackets(const std::string& path) {
  CUsbTraceFile doc;
  doc.SetAutoDelete(false);
  EXPECT_TRUE(doc.OnOpenDocument(path)) << path;
  std::vector<ReadPacket> packets;
  CUsbPacketEntity entity(&doc);
  for (std::uint32_t i = 0; i < doc.GetLevelItemCount(0); ++i) {
    entity.LoadRecord(MakeItemId(0, i));
    ReadPacket p;
    const std::uint8_t* record = entity.GetRecordBytes();
    p.payload.assign(record + 10, record + 10 + entity.GetPayloadLength());
    if (entity.HasSyncByte()) p.sync = entity.GetSyncByte();
    p.crcVerifiedGood = (record[3] & UsbRecord::kCrcResultMask) == UsbRecord::kCrcGood;
    int count = 0, width = 0;
    if (const std::uint8_t* block = entity.GetExternalInputs(count, width)) {
      const int stored = entity.GetExternalDataLength() * 8 / std::max(width, 1);
      for (int j = 0; j < std::min(count, stored); ++j) {
        for (int b = 0; b < width; ++b) {
          const int bit = j * width + b;
          p.inputs += ((block[bit / 8] >> (7 - bit % 8)) & 1) ? '1' : '0';
        }
        p.inputs += ' ';
      }
    }
    packets.push_back(p);
  }
  return packets;
}

}  // namespace

// A packet that carries external-input samples reads back as the same
// packet without them: its bytes, its SYNC byte, a good CRC, and the
// samples given, from the trace tool's file for a unit with 2 inputs a
// sample (product type 10) and one with 8 (12), and from a recording of the
// memory the tool makes of that file, with the external signals saved.
TEST(RawMemory, ExternalInputSamplesSurviveTheToolsFileAndARecording) {
  testsupport::TestFolder folder;
  // 13 payload bytes: at full speed four data words, whose 2-bit samples
  // fill one byte evenly; at high speed three after the PID.
  const std::string packet = "DATA0 01 02 03 04 05 06 07 08 09 0A";
  std::ofstream(folder / "in.txt") << "speed fs\nOUT 1 2\n" << packet << " inputs=A1B2C3\nACK\n" << packet << "\n"
                                   << "speed hs\nIN 1 1\n" << packet << " inputs=A1B2C3\nACK\n";
  struct Case {
    const char* productType;
    std::string fullSpeedInputs, highSpeedInputs;
  };
  const Case cases[] = {{"10", "10 10 00 01 ", "10 10 00 01 "},
                        {"12", "10100001 10110010 11000011 00000000 ", "10100001 10110010 11000011 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("product type ") + c.productType);
    std::ostringstream out, err;
    ASSERT_EQ(RunTraceTool({"synth", folder / "in.txt", "-o", folder / "in.usb", "--product-type", c.productType}, out,
                           err),
              0)
        << err.str();
    const std::vector<ReadPacket> read = ReadPackets(folder / "in.usb");
    ASSERT_EQ(read.size(), 7u);
    const ReadPacket& plain = read[3];
    EXPECT_TRUE(plain.crcVerifiedGood);
    EXPECT_EQ(plain.inputs, "");
    for (const std::size_t i : {std::size_t{1}, std::size_t{5}}) {
      SCOPED_TRACE(i);
      EXPECT_EQ(read[i].payload.size(), 13u);
      EXPECT_EQ(std::vector<std::uint8_t>(read[i].payload.begin() + 1, read[i].payload.end()),
                std::vector<std::uint8_t>(plain.payload.begin() + 1, plain.payload.end()));
      EXPECT_TRUE(read[i].crcVerifiedGood);
      EXPECT_EQ(read[i].sync, i == 1 ? 7 : -1);
      EXPECT_EQ(read[i].inputs, i == 1 ? c.fullSpeedInputs : c.highSpeedInputs);
    }
    // The tool reads the file as the program does.
    const std::vector<std::string> rows = RecordRows(folder / "in.usb");
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[1], rows[3]);
  }

  // A unit without external inputs has no samples to give; a document
  // that stores another count than the samples were given for is refused.
  {
    std::ostringstream out, err;
    EXPECT_EQ(RunTraceTool({"synth", folder / "in.txt", "-o", folder / "none.usb", "--product-type", "13"}, out, err), 1);
    EXPECT_EQ(err.str(), "line 3: inputs= needs external inputs: the unit of product type 13 records none\n");
    CUsbTraceFile doc(folder / "other.usb");
    doc.SetAutoDelete(false);
    std::string error;
    EXPECT_FALSE(WriteSynthTrace("DATA0 01 inputs=A1\n", doc, 0, &error));
    EXPECT_EQ(error, "line 1: the trace stores 8 external inputs per sample, the inputs were given for 2");
  }

  // A recording of the unit's memory for that file gives the same packets
  // (this program's documents record as product type 11, 8 inputs a sample).
  std::ostringstream out, err;
  ASSERT_EQ(RunTraceTool({"rawmem", folder / "in.usb", "-o", folder / "mem.dat"}, out, err), 0) << err.str();
  std::ifstream in(folder / "mem.dat", std::ios::binary);
  const std::vector<std::uint8_t> memory{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  CUsbRecOptions options;
  options.Set(CCoreRecOptions::kSaveExternal, 1);
  {
    RecordingChannelDocument doc(folder / "rec.usb", &options, nullptr);
    doc.BeginRecording(0, 1, 7);
    doc.AppendRawData(memory.data(), memory.size());
    std::string error;
    ASSERT_TRUE(doc.EndRecording(&error)) << error;
  }
  const std::vector<ReadPacket> synthesized = ReadPackets(folder / "in.usb");
  const std::vector<ReadPacket> recorded = ReadPackets(folder / "rec.usb");
  ASSERT_EQ(recorded.size(), synthesized.size());
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recorded[i].payload, synthesized[i].payload);
    EXPECT_EQ(recorded[i].sync, synthesized[i].sync);
    EXPECT_EQ(recorded[i].crcVerifiedGood, synthesized[i].crcVerifiedGood);
    // Every packet of the recording carries samples; the ones given were
    // taken as they were.
    if (!synthesized[i].inputs.empty()) EXPECT_EQ(recorded[i].inputs, synthesized[i].inputs);
  }
}

// A trace's packets written as recording memory and recorded again, channel
// by channel, give the same packets.
TEST(RawMemory, RecordingTheMemoryGivesTheTracesPacketsBack) {
  testsupport::TestFolder folder;
  const std::string text =
      "speed fs\nchannel 0\nSETUP 0 0\nDATA0 80 06 00 01 00 00 40 00\nACK\n"
      "channel 1\nIN 5 1\nDATA1 11 22 33\nACK\n"
      "speed hs\nchannel 0\nIN 5 1\nDATA1 11 22 33 44 55\nACK\nSOF 12\n"
      "event reset 10ms\nchannel 1\nOUT 3 2\nDATA0 01\nNYET\n";
  {
    std::ofstream(folder / "in.txt") << text;
  }
  std::ostringstream out, err;
  ASSERT_EQ(RunTraceTool({"synth", folder / "in.txt", "-o", folder / "in.usb"}, out, err), 0) << err.str();
  ASSERT_EQ(RunTraceTool({"rawmem", folder / "in.txt", "-o", folder / "mem.dat"}, out, err), 0) << err.str();
  std::ifstream in(folder / "mem.dat", std::ios::binary);
  const std::vector<std::uint8_t> memory{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(memory.empty());
  EXPECT_EQ(memory.size() % 8, 0u);

  const std::vector<std::string> original = RecordRows(folder / "in.usb");
  ASSERT_EQ(original.size(), 14u);
  for (int channel = 0; channel < 2; ++channel) {
    SCOPED_TRACE(channel);
    const std::string path = folder / ("ch" + std::to_string(channel) + ".usb");
    {
      RecordingChannelDocument doc(path, nullptr, nullptr);
      doc.BeginRecording(channel, 3, 7);
      doc.AppendRawData(memory.data(), memory.size());
      std::string error;
      ASSERT_TRUE(doc.EndRecording(&error)) << error;
    }
    std::vector<std::string> expected;
    for (const std::string& row : original)
      if (row.rfind(std::to_string(channel) + " ", 0) == 0) expected.push_back(row);
    EXPECT_EQ(RecordRows(path), expected);
  }
  // Wrong usage and an input that cannot be read.
  EXPECT_EQ(RunTraceTool({"rawmem", folder / "in.txt"}, out, err), 2);
  EXPECT_EQ(RunTraceTool({"rawmem", folder / "none.txt", "-o", folder / "x.dat"}, out, err), 1);
  // A read-only memory file is refused and stays as it was.
  std::ofstream(folder / "ro.dat") << "old";
  ::chmod((folder / "ro.dat").c_str(), 0444);
  std::ostringstream refused;
  EXPECT_EQ(RunTraceTool({"rawmem", folder / "in.txt", "-o", folder / "ro.dat"}, out, refused), 1);
  EXPECT_EQ(refused.str().rfind("Unable to write " + folder / "ro.dat" + ": ", 0), 0u) << refused.str();
  std::ifstream ro(folder / "ro.dat");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ro), {}), "old");
}
