// The import of a Verilog value change dump (VCD) of the two USB data lines:
// the parameter block and its file "ImportVCDParams.dat", the parsing pass
// (VCD to line states in ".sig.dat"), the decoding pass (line states to
// packets, EOPs and idle periods in ".pkt.dat") and the whole import run
// that ends with the trace VCD path + ".usb". Both passes stream through
// their files, so a dump larger than memory can be imported. One thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The parameter block (72 bytes as stored).
struct VcdImportParams {
  static constexpr std::size_t kStoredSize = 72;
  static constexpr std::size_t kNameSize = 20;
  static constexpr std::uint32_t kMarker = 0x0DEFACED;

  std::int32_t speed = 1;  // recorded branch speed: 0 high, 1 full, 2 low
  std::int32_t keepIntermediateFiles = 1;
  std::int32_t printIgnoredLines = 0;
  std::int32_t bitstreamText = 1;
  std::int32_t packetText = 1;
  std::int32_t confirmed = 1;
  std::int32_t explicitIdle = 0;
  std::string dPlusName = "Dp";   // at most 19 characters are stored
  std::string dMinusName = "Dn";

  std::vector<std::uint8_t> ToBytes() const;
  // False (the block left as it was) when the bytes are short or their
  // marker differs. Names end at their first zero byte or at 19 characters.
  bool FromBytes(const std::uint8_t* bytes, std::size_t size);
  // "ImportVCDParams.dat" in the user data folder.
  static std::string DefaultPath();
  bool Load(const std::string& path);
  bool Save(const std::string& path) const;
};

// A ".pkt.dat" record as the decoding pass writes it.
struct VcdPacketRecord {
  static constexpr std::size_t kHeaderSize = 28;
  std::uint8_t kind = 0;      // 255 packet, 7 SE0, 254 idle, 5 resume
  std::uint8_t syncBits = 0;  // packet: SYNC zero bits minus 1
  std::uint8_t eop = 0;       // packet: EOP length in whole bit times, times 5
  std::int32_t number = 0;
  double durationPs = 0;
  double timePs = 0;
  std::vector<std::uint8_t> data;  // bit-reversed (wire order)
};

class ProgressReporter;

class CVcdImporter {
 public:
  // Bit times in ps of the three speeds.
  static constexpr double kHighBitPs = 2083.333333333;
  static constexpr double kFullBitPs = 83333.333333333;
  static constexpr double kLowBitPs = 666666.666666666;
  static constexpr int kMaxRawBits = 9800;
  static constexpr int kMaxUnstuffedBits = 8400;
  static constexpr int kMaxWarnings = 10;

  CVcdImporter(const std::string& vcdPath, const VcdImportParams& params);
  ~CVcdImporter();
  CVcdImporter(const CVcdImporter&) = delete;
  CVcdImporter& operator=(const CVcdImporter&) = delete;

  // The parsing pass, then the decoding pass; the intermediate files are
  // closed afterwards. False when a file could not be opened or created
  // (the message was shown).
  bool Run();
  bool FoundSignals() const { return !dPlusId_.empty() && !dMinusId_.empty(); }
  int PacketRecordCount() const { return recordNumber_; }
  double TimescalePs() const { return timescalePs_; }
  // Deletes the four intermediate files.
  void DeleteIntermediateFiles();
  std::string IntermediatePath(const char* suffix) const { return vcdPath_ + suffix; }

  // Reads the next ".pkt.dat" record of an open file; false at its end.
  static bool ReadPacketRecord(std::FILE* file, VcdPacketRecord& record);

 private:
  struct Files;
  bool ParsePass();
  void ParseTokens(const char* begin, const char* end);
  void HandleToken(const std::string& token);
  void WritePendingLineState();
  void Log(const std::string& text, bool ignored);
  bool DecodePass();
  void DecodeRecord(int state, double timePs, double durationPs);
  void DecodeBits(int state, double timePs, double durationPs);
  void PushBit(int bit, double timePs);
  void EndPacket(bool withPreTest);
  void ResetPacket();
  void WritePendingCondition();
  void WriteRecord(const VcdPacketRecord& record, const std::string& text);
  // Shows "Index %d in file %s\nPacket %d\n" and the formatted detail in a
  // warning box, at most kMaxWarnings times per import.
  void Warn(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool IsJ(int state) const;

  std::string vcdPath_;
  VcdImportParams params_;
  std::unique_ptr<Files> files_;
  int warningsShown_ = 0;
  long lineNumber_ = 0;

  // Parsing state.
  double timescalePs_ = 1.0;
  double bitPs_ = kFullBitPs;
  std::string dPlusId_, dMinusId_;
  enum class Section { kNone, kIgnored, kTimescale, kVar, kOther };
  Section section_ = Section::kNone;
  std::vector<std::string> sectionTokens_;
  bool expectVectorId_ = false;
  std::string vectorValue_;
  int lineState_ = 3;
  int writtenState_ = -1;
  double currentTimePs_ = 0;
  double lastWrittenTimePs_ = 0;
  bool changePending_ = false;
  bool sawTime_ = false;
  bool stopped_ = false;
  std::uint64_t sigRecords_ = 0;

  // Decoding state.
  double baseBitPs_ = kFullBitPs;
  int previous_ = -1;
  bool jIsIdle_ = true;
  double se0Ps_ = 0, se0StartPs_ = 0;
  double idlePs_ = 0, idleStartPs_ = 0;
  double eopBits_ = 0;
  std::vector<std::uint8_t> rawBits_;
  std::vector<std::uint8_t> unstuffedBits_;
  std::vector<std::uint8_t> packetBytes_;  // as the bits give them
  VcdPacketRecord packet_;                 // the ".pkt.dat" record of the packet
  bool syncEnded_ = false;
  int syncBits_ = 0;
  double packetTimePs_ = 0;
  bool afterPre_ = false;
  bool rawOverrun_ = false;
  int packetCounter_ = 0;
  std::int32_t recordNumber_ = 0;
};

// The whole import of a chosen VCD file with its parameters, after the
// dialogs: both passes, the trace VCD path + ".usb" (written through a
// temporary file, never over a file that an open document holds) and the
// messages of a failed import. Returns the path of the new trace, or empty;
// *recordCount is the number of records in the trace.
std::string ImportVcdFile(const std::string& vcdPath, const VcdImportParams& params,
                          int* recordCount = nullptr);
