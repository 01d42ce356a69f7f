// Packet exports of the older trace view: packets as text in the layout of
// the view's rows, and packets as a generator text file (".utg") that the
// traffic generator replays, with the bus timing turned back into idle
// gaps, resets, suspends, resumes and keep-alives. Files are written with
// CR LF line ends. User-interface thread (the walk may pump the progress
// window).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace platform {
class FileReplacement;
}

namespace legacy {

class CDecodedItemList;
class CScrutanelDoc;
class RowHost;

// Results of a packet export.
namespace exportresult {
constexpr int kNoPackets = 2;
constexpr int kSinglePacket = 3;
constexpr int kWritten = 4;
constexpr int kCancelled = 5;
constexpr int kFileError = 6;
}  // namespace exportresult

struct PacketExportArgs {
  int mode = 0;  // 0 packet-view text, 1 generator text
  std::string path;
  std::uint32_t first = 0, last = 0;
  bool autoFrames = true;
  bool leaveOutNaks = true;
  bool leaveOutDeviceSide = true;
};

// Writes text to a file, turning every lone LF into CR LF (a CR LF in the
// text stays one); buffered. Tell() counts the bytes as written. The file
// is written under a temporary name and replaces the target at Close.
class CrLfFileWriter {
 public:
  explicit CrLfFileWriter(const std::string& path);
  ~CrLfFileWriter();
  CrLfFileWriter(const CrLfFileWriter&) = delete;
  CrLfFileWriter& operator=(const CrLfFileWriter&) = delete;
  bool IsOpen() const { return file_ != nullptr; }
  void Write(const std::string& text);
  std::uint64_t Tell() const { return written_ + buffer_.size(); }
  // Overwrites bytes at a position already written.
  void Patch(std::uint64_t position, const std::string& bytes);
  // Flushes and closes; false when any write failed.
  bool Close();

 private:
  void Flush();
  std::unique_ptr<platform::FileReplacement> replacement_;
  std::FILE* file_ = nullptr;
  std::string buffer_;
  std::uint64_t written_ = 0;
  char previous_ = 0;
  bool failed_ = false;
};

// The label of a packet number: counted from the first secondary packet
// with " S" in a two-channel trace.
std::string PacketLabel(const CScrutanelDoc& doc, std::uint32_t packet, const char* format = "%u");

// Writes packets first..last (already limited and ordered by the caller).
// viewFlags: the view's flag bytes (hidden packets have no row), or null.
// Result: 2 no packets, 4 written, 6 file error (the file keeps what was
// written; no message here).
int WritePacketExportFile(CScrutanelDoc& doc, RowHost& host, const std::uint8_t* viewFlags,
                          const PacketExportArgs& args);

// Writes decoded items first..last of a transaction or transfer list (both
// within the list) as text rows under the header "  File ...", "  Transfers
// F to L." (or "Transactions"). Result: 4 written, 6 file error.
int WriteDecodedItemsFile(CScrutanelDoc& doc, RowHost& host, const CDecodedItemList& list, std::uint32_t first,
                          std::uint32_t last, const std::string& path);

// The generator text of packets first..last into a writer (after the header).
// Returns true when every record was visited (false: cancelled).
class GeneratorTextWriter {
 public:
  GeneratorTextWriter(const CScrutanelDoc& doc, bool autoFrames, bool leaveOutNaks, bool leaveOutDeviceSide);
  // Adds the text of one record (packet number i, its record and payload).
  void AddRecord(std::uint32_t i, const std::uint8_t* record, int payload, std::string& out);
  // Writes what is still pending at the end of the range.
  void Finish(std::string& out);
  bool AllLowSpeed() const { return allLow_; }

 private:
  void AddPacket(std::uint32_t i, const std::uint8_t* r, int payload, std::string& out);
  void AddEvent(const std::uint8_t* r, std::string& out);
  std::string Idle(double start, double from) const;
  void Emit(const std::string& text, bool pending, bool write, double end, std::string& out);

  const CScrutanelDoc& doc_;
  bool autoFrames_, leaveOutNaks_, leaveOutDevice_;
  bool first_ = true;
  bool previousEvent_ = false;   // the previous record was a bus event (not a keep-alive)
  int previousKind_ = -1;        // PID nibble, 5 after a keep-alive, 0 after an event
  int previousClass_ = -1;       // event class of the previous record
  double written_ = 0;           // end of the last written record
  double pendingEnd_ = 0;        // end of the last pending record
  int lastToken_ = 0;
  std::string pending_;
  bool pendingNak_ = false;
  bool linkLow_ = false;
  bool allLow_ = true;
};

}  // namespace legacy
