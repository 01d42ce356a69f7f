// The export of a range of recorded packets of one channel as a generator
// script: the host's side (host traffic generation) or the device's side
// (device emulation), with idle times measured from the time stamps, bus
// conditions, frame starts and the endpoint configuration. The text is
// written through a temporary file in the target folder that replaces the
// target only when everything was written. User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CTaskProgress;
class CUsbTraceFile;
namespace platform {
class File;
}

namespace gen {

// One record of the trace as the exporter reads it.
struct UtgRecord {
  int channel = 0;
  bool event = false;
  int eventCode = -1;
  int speed = 3;                      // 0 high, 1 full, 2 low, 3 none
  double startNs = 0;
  double durationNs = 0;
  std::vector<std::uint8_t> bytes;    // the stored record
  std::uint32_t payloadLength = 0;    // packet bytes from the PID on
  std::vector<std::uint8_t> hsEop;    // recorded high-speed EOP bytes
  int measuredEop = -1;               // full/low speed EOP length, -1 none
  bool hasMarker = false;
  std::string marker;
};

// One endpoint descriptor record of a trace document.
struct UtgDescriptor {
  int address = 0;
  int endpoint = 0;  // the direction in bit 7
  int bmRequestType = 0;
  int interfaceNumber = 0;
  int classCode = 0;
  int vendor = 0;
  int product = 0;
  int subclass = 0;
  int protocol = 0;
};

// The endpoint type table of one channel: 128 addresses by 16 endpoints, one
// byte each: OUT type in bits 0-2, IN type in bits 4-6 (0 control, 1
// isochronous, 2 bulk, 3 interrupt, 4-7 none); bit 3 of an address's
// endpoint-0 byte marks the address active.
using UtgEndpointTable = std::array<std::uint8_t, 128 * 16>;

// One packet of a pass over the exported range is done; false when the user
// cancelled the pass in its progress window.
using UtgPassStep = std::function<bool()>;

// What the exporter needs of a trace document.
class UtgExportSource {
 public:
  virtual ~UtgExportSource() = default;
  virtual std::uint32_t PacketCount() = 0;
  virtual int ChannelSpeed(int channel) = 0;
  // The recorded channels: bit 0 channel 0, bit 1 channel 1.
  virtual std::uint32_t RecordedChannels() { return 1; }
  virtual int Divider() = 0;  // 1 when the slow clock was off
  virtual std::string Path() = 0;
  virtual bool Read(std::uint32_t index, UtgRecord& record) = 0;
  // Endpoint information: false when the document holds none.
  virtual bool HasEndpointInfo() { return false; }
  // The table of the channel over the packets from..to; a source that
  // reads the packets for it calls step once a packet and stops (false)
  // when step answers false.
  virtual bool EndpointTable(int channel, int from, int to, UtgEndpointTable& table, const UtgPassStep& step) {
    table.fill(0x77);
    return true;
  }
  virtual std::vector<UtgDescriptor> Descriptors() { return {}; }
};

struct UtgExportOptions {
  int from = 0;
  int to = -1;
  int channel = -1;            // -1: chosen from the recorded channels
  bool deviceEmulation = false;  // command 33076
  bool includeDeviceSide = false;
  bool includeNaks = false;
  bool exactEop = false;
  bool autoFrames = true;
};

// The channel an export starts from, as the options dialog offers it.
struct UtgChannelChoice {
  int channel = 0;
  bool otherDisabled = true;  // the other channel's button is disabled
};

// One recorded channel is the channel, whatever its speed. Of two (or of a
// file that names none), the one with a speed (channel 0 when both have
// one); when neither has a speed,
// "Cannot determine existence of trace data to export.  Aborting." is
// shown and the answer is false.
bool ChooseExportChannel(UtgExportSource& source, UtgChannelChoice& choice);

class CUtgExporter {
 public:
  CUtgExporter(UtgExportSource& source, const UtgExportOptions& options);
  virtual ~CUtgExporter() = default;

  // The script text of the range (both passes, without the file). The
  // passes over the packets (the endpoint configuration's, then the
  // statements') show "Exporting to Generator Text File..." with a Cancel,
  // which ends them (Cancelled()).
  std::string BuildText(int from, int to);
  bool Cancelled() const { return cancelled_; }
  // Writes the script; false (after "Error: Unable to save packets in text
  // format") when it cannot be written, leaving no partial file; false
  // without a file or a message when the user cancelled.
  bool WriteFile(const std::string& path, int from, int to);

  static int RoundUpAboveTenth(double x);
  // Marker texts as a quoted value: characters that would end the value or
  // the line are replaced.
  static std::string SafeMarker(const std::string& text);

 private:
  std::string Header(int from, int to);
  // Empty, with cancelled_ set, when the user cancels its pass.
  std::string ConfigBlock(const UtgPassStep& step);
  std::string PacketStatement(const UtgRecord& r, int pidType);
  std::string ExpectedStatement(int pidType);
  std::string IdleText(int bits);
  std::string EopText(const UtgRecord& r);
  std::string SplitText(const UtgRecord& r);
  int DirectionClass(int pidType);
  int NakTransactionEnd(int index, int to);
  int PidTypeAt(int index, int to);
  std::string CollapseEmptyFrames(const std::string& text);

  UtgExportSource& source_;
  UtgExportOptions options_;
  int previousClass_ = 1;
  int currentClass_ = 1;
  int channel_ = 0;
  int previousPidType_ = -1;
  int lastTokenType_ = -1;
  int speed_ = 1;
  int divider_ = 1;
  int openBraces_ = 0;
  int from_ = 0;
  int to_ = -1;
  bool cancelled_ = false;
  CTaskProgress* writeProgress_ = nullptr;  // WriteFile's window, kept up over BuildText
};

// The endpoint type table that the packets of a range show: an address is
// active once a token names it; endpoint 0 and every endpoint a SETUP names
// are control endpoints; an IN or OUT endpoint whose data packet gets no
// handshake is isochronous, any other bulk.
// step is called once a packet (when given); false from it stops the pass,
// and the answer is false.
bool DeriveEndpointTable(UtgExportSource& source, int channel, int from, int to, UtgEndpointTable& table,
                         const UtgPassStep& step = {});

// Writes a text through the file layer, whose calls take at most 4 GB - 1
// bytes, in pieces of at most `piece` bytes; step (when given) is called
// after each piece, and false from it stops the writing (the answer is
// then false).
bool WriteInPieces(platform::File& file, const std::string& text, std::size_t piece = std::size_t{1} << 30,
                   const UtgPassStep& step = {});

// A trace document as the exporter's source (the document is not owned).
std::unique_ptr<UtgExportSource> MakeTraceSource(CUsbTraceFile& document);

// The checks of the command before its save dialog: the range limited to
// the packets and put in order, and the channel chosen from the recorded
// ones. False after the program's message when the export cannot go on,
// and without one when the user cancelled the device emulation's pass over
// the range (it shows the export's progress window).
bool PrepareExport(UtgExportSource& source, UtgExportOptions& options);

// The export of a trace file's range without dialogs (the trace tool's
// command; message boxes carry the texts). False when refused or failed.
bool ExportTraceRange(const std::string& tracePath, UtgExportOptions options, const std::string& output);

}  // namespace gen
