// The trace builder of tests, benchmarks and the trace tool: turns text of
// one packet or bus event a line into packet records, with their times
// advancing by each record's duration plus the idle gap. The input language:
//
//   # a comment; blank lines are skipped
//   speed fs                 ls, fs or hs for the lines that follow (default fs)
//   channel 0                recording channel of the lines that follow (0 or 1)
//   gap 500ns                idle time before the next line (ns, us, ms, s);
//                            otherwise a typical gap for the speed
//   SOF 1234                 Start-of-Frame with its frame number
//   SETUP 0 0                token: address, endpoint (OUT, IN, SETUP, PING)
//   DATA0 80 06 00 01        data packet: payload bytes in hex (DATA1, DATA2, MDATA)
//   ACK                      handshake (NAK, STALL, NYET, ERR), PRE alike
//   SPLIT 2 3 start          split token: hub address, port, start|complete
//   IN 1 1 crc5=0x00         key=value overrides a field (see below)
//   event reset 10ms         a bus event by name with its duration
//
// Events: reset, se0, keep alive (keepalive), se1, suspend, resume, chirp
// (chirpk), chirpj, fsk, fsj, vbus with the level code (0-7) in place of a
// duration, or an event code (0-7 or 40-47) given as a number.
//
// Keys: pid= (PID byte as USB writes it, before bit reversal), crc5=, crc16=
// (as the record stores them), addr=, endp=, frame=, hub=, port=, sc=
// (start|complete|0|1), s=, e=, et= (control|iso|bulk|interrupt|0-3), sync=
// (SYNC byte), eop= (EOP count), count= (high-speed duration count),
// status= (adds a trailer with that status code), inputs= (external-input
// block in hex, cut to the block's size: one sample a data word of the
// trace's inputs per sample, which `tracetool synth` takes from the
// product type: 2 on 10, 8 on 11 and 12, none on the others), stuff=
// (stuff-flag block in hex), truncated=1 (the
// recording cut the packet), incomplete=1 (last byte incomplete),
// filtered=1, crcflags= (header byte 3 bits 4-5: 0-3); on events status=
// and resume=1 (the record follows a resume).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tools/tracesynth/SynthTrace.h"

namespace tracesynth {

class TraceSynth {
 public:
  explicit TraceSynth(SynthOptions options = {});

  // Adds the records of the lines; false at the first line it refuses, with
  // the reason in Error() ("line N: ...").
  bool AddText(std::string_view text);
  bool AddLine(std::string_view line);
  const std::string& Error() const { return error_; }

  SynthTrace& Trace() { return *trace_; }
  // Hands the trace over (the builder starts a new, empty one).
  std::unique_ptr<SynthTrace> Take();

  // Current time in 0.01 ns units: where the next record would start before
  // its gap.
  std::int64_t Now() const { return now_; }

 private:
  struct Line;
  bool Fail(const std::string& message);
  bool AddPacket(Line& line);
  bool AddEvent(Line& line);
  void Emit(std::vector<std::uint8_t> record, std::int64_t start);

 private:  // state
  SynthOptions options_;
  std::unique_ptr<SynthTrace> trace_;
  std::string error_;
  int lineNumber_ = 0;
  int speed_ = 1;           // speed kind of the lines that follow
  int channel_ = 0;
  std::int64_t now_ = 0;    // end of the last record
  std::int64_t gap_ = -1;   // gap before the next line, -1: the default
  bool first_ = true;
};

// Builds a trace from text; null with the reason in *error when refused.
std::unique_ptr<SynthTrace> SynthesizeTrace(std::string_view text, std::string* error = nullptr,
                                            SynthOptions options = {});

}  // namespace tracesynth
