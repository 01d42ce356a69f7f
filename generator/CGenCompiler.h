// The compiler of generator scripts into the generator memory image: reads
// the script with a line scanner of its own, interprets each key=value
// statement into a pending statement record, and emits every completed
// record as command words (Cadenzor mode) or line symbols and bit cells
// (Bitstream mode) into nine memory segments; closes the segments with end
// blocks and gives them their addresses. Errors are modal message boxes
// that begin with "Error in .utg file near line: %d\n\n"; the first one
// ends the compile. User-interface thread; one context per pass.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "generator/CGenBitStream.h"

namespace gen {

// One statement record of the compile.
struct CGenStatement {
  virtual ~CGenStatement() = default;
  void Reset();

  int kind = 11;
  int blockCommand = 32;
  int syncBits = -1;
  int pid = -1;
  int frameNumber = -1;
  int address = -1, endpoint = -1, crc = -1, sc = -1, hubAddress = -1, port = -1, s = -1, e = -1, et = -1;
  int condition = -1;
  int lowSpeed = 0;
  int duration = -1;
  int nsFlag = 0;
  int idleBits = -3;
  int idleSetting = -3;
  int noStuffing = 0;
  int directionClass = 0;
  int raw = 0;
  std::uint32_t rawBlockWord = 0;
  int hiEopCount = -1;
  int eopLength = -1;
  int dataLength = -1;
  std::uint8_t hiEop[14] = {};
  std::uint8_t data[1050] = {};
  int rawDataBits = -1;
};

// One memory segment's record of the document's segment table.
struct GenSegmentTableEntry {
  int inUse = 0;
  int endpoint = -1;
  int direction = 1;
  int units = 0;
  int start = -1;
  int end = -1;
  int loops = 0;
  int wrap = 0;
  int wrapEnd = 0;
};

class CGenCompiler {
 public:
  static constexpr int kSegmentLimit0 = 33550336;
  static constexpr int kSegmentLimit = 4193792;
  static constexpr int kMemoryUnits = 8388607;
  static constexpr int kBufferSize = 12000;  // worst case of a 1,049-byte packet
  // The notice of a script that cannot be opened.
  static constexpr const char* kCannotOpenText = "Selected .utg cannot be opened.";

  CGenCompiler(std::string fileName, bool cadenzor, int divider, bool checkOnly, bool emulation,
               int addressOverride);
  ~CGenCompiler();
  CGenCompiler(const CGenCompiler&) = delete;
  CGenCompiler& operator=(const CGenCompiler&) = delete;

  // One pass over the file; preScan stops after the configuration. The
  // progress window "Parsing .utg file..." follows the bytes read; its
  // Cancel ends the pass with "Download Cancelled by User.".
  void Compile(bool preScan);
  // Compiles this text instead of the file's (the editor's unsaved text);
  // the file name still names the listings.
  void SetSourceText(std::string text) { sourceText_ = std::move(text); }

  bool Failed() const { return error_; }
  int FileSpeed() const { return fileSpeed_; }
  int DeviceAddress() const { return deviceAddress_; }
  std::uint32_t DebugFlags() const { return debugFlags_; }
  const CGenBitStream& Segment(int n) const { return segments_[n]; }
  CGenBitStream& Segment(int n) { return segments_[n]; }
  const GenSegmentTableEntry& SegmentTable(int n) const { return table_[n]; }
  int PacketCount() const { return packetCount_; }
  // Folder of the debug listings (the user data folder when empty).
  void SetListingFolder(const std::string& folder) { listingFolder_ = folder; }
  std::string ErrorPrefix() const;

  // Packet builders on the current record (public for the tests).
  void BuildPacketBits();
  void StuffBits(bool off);
  void EncodeNrzi();
  void AppendEop();
  void AppendHighSpeedEop();
  int RawBitCount() const { return rawCount_; }
  int StuffedBitCount() const { return stuffedCount_; }
  int EopCount() const { return eopCount_; }
  const std::uint8_t* RawBits() const { return rawBits_.data(); }
  const std::uint8_t* StuffedBits() const { return stuffedBits_.data(); }
  const std::uint8_t* Symbols() const { return symbols_.data(); }
  CGenStatement& Record() { return record_; }
  void SetSpeedForTest(int speed);

 private:
  // Scanning and statements.
  void ScanLine(const char* line, std::size_t length);
  void InterpretStatement(std::string key, std::string value);
  void InterpretList(std::string key, const std::string& text);
  bool CheckKeyForSpeed(int key, const std::string& keyName);
  bool SetParameter(int key, int value);
  void ApplyKey(int key, const std::string& keyName, int value, bool valueWord);
  void ConfigKey(int key, const std::string& keyName, int value);
  void StartRecord(int kind);
  void StoreEndpointConfig();
  void ResetEndpointConfig();
  void EndConfig();
  int NextFrameNumber(int frame);
  void ChooseDeviceSegment();
  void WrapPoint(int n);
  void Fail(const std::string& message);
  void FailPrefixed(const char* format, ...);
  bool Ask(const std::string& text);
  void OpenListings();

  // Emitting.
  void FlushStatement();
  void EmitRecord();
  void EmitCadenzor();
  void EmitBitstream();
  void EmitItem(int blockCommand, int idleBits = 0);
  void EmitPendingIdle(bool lineState);
  int IdleAfterOverhead(int bits, bool interpacket, int multiplier) const;
  void NoteDirection(int pid);
  void EmitPacketWords(bool withRetry, bool retry);
  void EmitWaitTime(double duration, bool ns);
  void EmitIdleCommand(int n);
  void EmitSingleJ();
  void EmitKeepAlive(bool bitstream);
  void FlushPartialWord();
  void TerminateSegments();
  void AssignAddresses();
  int TokenCrc5(int count, bool split);
  int DataCrc16(int length);
  void DumpParse();
  void DumpPacketBits();
  void DumpBlockStream();
  void DumpFpgaStream();
  void ListingHeader(std::FILE* f, bool fpga);
  CGenBitStream& Current() { return segments_[currentSegment_]; }

  std::string fileName_;
  std::optional<std::string> sourceText_;
  CGenBitStream segments_[9];
  int endpointMap_[32];
  int segmentOwner_[9];
  int packetCount_ = 0;
  std::vector<std::uint8_t> rawBits_, stuffedBits_, symbols_;
  int rawCount_ = 0, stuffedCount_ = 0, eopCount_ = 0;
  std::vector<std::uint16_t> endpointConfig_;  // [address][endpoint][direction]: flags | segment << 8
  // The endpoint entry being configured.
  int cfgFlags_ = 0, cfgSegment_ = 15, cfgAddress_ = -1, cfgEndpoint_ = -1, cfgDirection_ = -1, cfgLoops_ = 0;
  std::FILE* parseFile_ = nullptr;
  std::FILE* blockFile_ = nullptr;
  std::FILE* fpgaFile_ = nullptr;
  std::FILE* bitsFile_ = nullptr;
  bool parseHeader_ = false, bitsHeader_ = false;
  std::string listingFolder_;
  CGenStatement record_;
  CGenStatement saved_;
  int scanState_ = 0;
  std::string scanKey_, scanValue_;
  static constexpr std::size_t kMaxLinePiece = 4095;
  bool pieceOpen_ = false;  // the last piece read did not end its line
  bool inComment_ = false;  // the current line's comment has begun

  // File state.
  int fileType_ = -1, fileVersion_ = -1, emulationFileMode_ = 0, mode_ = 0, fileSpeed_ = -1;
  bool cadenzor_ = false;
  int frameNumber_ = 0, microframe_ = -1;
  std::uint32_t debugFlags_ = 0;
  bool stop_ = false;
  int line_ = 0;
  bool error_ = false;
  int devicePidFlag_ = 0;
  bool deviceCadenzor_ = false;
  int divider_ = 1;
  bool dividerInUse_ = false;
  int nrziLevel_ = 1;

  // Configuration state.
  int configState_ = 0;
  bool checkOnly_ = false;
  bool preScan_ = false;
  bool skipping_ = false;
  int currentSegment_ = 0;
  bool warnedDevice_ = false;
  int deviceAddress_ = -1;
  int wrapPoint_[9] = {};
  int addressOverride_ = 0;
  bool emulation_ = false;
  int previousKey_ = -1;
  bool trafficStarted_ = false;
  bool configDone_ = false;  // pre-scan: the configuration is complete

  // Emitter state.
  int pendingIdle_ = 0;
  int multiplier_ = 1;
  int previousPid_ = -1;
  int previousClass_ = 1, currentClass_ = 1;
  bool bothHost_ = false, directionChanged_ = false;
  int interpacket_ = 4, turnaround_ = 14;
  long long frameBits_ = 0;
  int lastItem_ = 0;  // 0 nothing yet, 2 HS packet or PRE, 3 line state, 4 idle, 5 FS/LS packet/SOF/J, 6 resume
  int lastPreWord_ = -1;
  int lastPreSegment_ = 0;
  int retryFlag_ = 0, pingOnRetry_ = 0, pingAfterNyet_ = 0, retryNextFrame_ = 0;
  int oneShotRetry_ = -1, oneShotPingOnRetry_ = -1, oneShotPingAfterNyet_ = -1, oneShotRetryNextFrame_ = -1;
  int currentAddress_ = 0, currentEndpoint_ = 0;
  int lastTokenPid_ = -1;
  int lastEmittedTokenPid_ = -1;
  bool emittedAny_ = false;

  GenSegmentTableEntry table_[9];
};

// PID name of the listings by the low nibble of the transmission-order PID.
std::string GenPidName(int pid);

// Runs a compile on a thread of its own while the calling thread goes on
// handling its messages (the window and its progress window stay
// responsive, message boxes of the compile show) until it has ended and
// its progress window has gone.
void RunCompileJob(const std::function<void()>& work);

}  // namespace gen
