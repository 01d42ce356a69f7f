// The On-The-Go protocol state machines of one channel: follows the bus
// conditions through the Host Negotiation Protocol (two dual-role devices
// swap the host role) and the Session Request Protocol (a device asks the
// host to switch bus power on), remembers the records that made each step,
// and checks the timing of a completed sequence against limits that the
// text file "OTGTimingParams.txt" in the data folders may override.
// Lives in its decoder (one per channel) on the document's job thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class COtgStateMachine {
 public:  // the thread of its owner
  static constexpr int kHnpIdle = 11;
  static constexpr int kSrpIdle = 6;
  static constexpr int kParameterCount = 60;
  static constexpr int kHistorySize = 20;
  static constexpr const char* kParameterFileName = "OTGTimingParams.txt";

  // The record that last entered a state.
  struct Entry {
    std::int32_t item = -1;
    double time = -1.0;       // ns
    double duration = -1.0;   // ns (VBus events: the level code)
  };
  // A VBus-level event recorded during a session request.
  struct HistoryEntry {
    std::int32_t item = -1;
    double time = 0;
    double level = 0;
  };
  // A violated timing limit: its error code and the distance in items from
  // the sequence's first record to the record measured.
  struct CheckResult {
    int code = 0;
    std::int32_t distance = 0;
  };

  COtgStateMachine();

  // One step of the host negotiation machine: event flag and code of the
  // record, its start time and duration in ns, its item, and the frame
  // number of a Start-of-Frame packet (-1 for other records).
  void StepHnp(bool event, int eventCode, double time, double duration, std::int32_t item, int frameNumber);
  // One step of the session request machine (code: the event code of a bus
  // event, the PID code of a packet).
  void StepSrp(bool event, int code, double time, double duration, std::int32_t item);
  // The first violated limit of a completed sequence (code 0 for the host
  // negotiation, -1 for the session request when nothing is violated).
  CheckResult CheckHnp(int flags) const;
  CheckResult CheckSrp(int flags) const;
  void ResetHnp();
  void ResetSrp();
  // The item of history entry index when it is below limit, else -1.
  std::int32_t GetHistoryItem(std::int32_t limit, int index) const;

  // Reads the parameter file now (otherwise the first step does).
  void ReadParameterFile();
  // Applies one line of the parameter file.
  void ApplyParameterLine(const std::string& line);

  int hostRole = 0;        // 0 the A-device is host, 1 the B-device
  int vbusCheck = 0;
  int hnpState = kHnpIdle;
  std::array<Entry, 12> hnpEntries{};
  int hnpFlags = 0;
  int srpState = kSrpIdle;
  std::array<Entry, 7> srpEntries{};
  int srpFlags = 0;
  std::int32_t sofItem = -1;
  std::array<HistoryEntry, kHistorySize> history{};
  int historyCount = 0;
  int lastRecordedVbus = -1;
  int lastVbus = -1;
  int fileStatus = 0;      // 0 not yet tried, 1 no file, 2 read
  int checksEnabled = 1;
  int firstFrame = -1;
  std::array<double, kParameterCount> parameters{};

 private:
  bool VbusAllowsHnp() const;
  void EnterHnp(int state, std::int32_t item, double time, double duration);
  void EnterSrp(int state, std::int32_t item, double time, double duration);
  // Tests a value against the limits min and max (parameter numbers, 0 for
  // none); the error code is the number of the violated parameter.
  bool Limit(double value, int minParam, int maxParam, std::int32_t item, std::int32_t first, CheckResult& out) const;
};
