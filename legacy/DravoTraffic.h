// Traffic generation of the older units: the active generator text
// document's words go through pipe 1 into the generator half of the unit's
// memory, then the generator runs once or repeatedly. The checks before the
// download report the system's messages; a single run ends by itself (the
// idle check). User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "documents/RecordingOptions.h"

namespace legacy {

class CScrutanelDoc;

// What generation needs of a generator text document.
class GeneratorWordSource {
 public:
  virtual ~GeneratorWordSource() = default;
  virtual bool LowSpeed() const = 0;
  virtual std::uint32_t Frames() const = 0;
  virtual std::uint32_t WrapPoint() const = 0;  // bytes, 0 none
  // Writes the next frames' words at `buffer` (at most 15000 words, plus
  // up to 16 end words after the last frame): their number in count; `state` carries the position in the
  // current 16-word group. Non-zero while frames remain.
  virtual int NextGeneratorWords(std::uint32_t* buffer, std::uint32_t& count, int& state) = 0;
  bool generating = false;
};

// The words of a generator text document: per frame (a SOF starts one) its
// packets in the recording engine's word form; after the last frame the
// 16-word group is completed with end words (0xFFFFFFFF) and one more.
class DocumentWordSource : public GeneratorWordSource {
 public:
  explicit DocumentWordSource(const CScrutanelDoc& doc);
  bool LowSpeed() const override { return lowSpeed_; }
  std::uint32_t Frames() const override { return static_cast<std::uint32_t>(frameStarts_.size()); }
  std::uint32_t WrapPoint() const override { return wrapPoint; }
  int NextGeneratorWords(std::uint32_t* buffer, std::uint32_t& count, int& state) override;
  std::uint32_t wrapPoint = 0;

 private:
  const CScrutanelDoc& doc_;
  bool lowSpeed_ = false;
  std::vector<std::uint32_t> frameStarts_;  // first packet of each frame
  std::uint32_t frame_ = 0;
  std::uint32_t packet_ = 0;  // where a frame cut between two calls goes on
};

class DravoTrafficHost {
 public:
  virtual ~DravoTrafficHost() = default;
  virtual void ShowMessage(const std::string& text, const std::string& caption) { (void)text, (void)caption; }
  // The Power and Connection window opens (the host side must be
  // detached for generation).
  virtual void ShowPowerDialog() = 0;
  // The progress window of a long download (10 steps or more).
  virtual void ProgressStart(int steps) { (void)steps; }
  virtual bool ProgressStep() { return false; }  // true: the user cancelled
  virtual void ProgressEnd() {}
  // The Start Traffic and Repeat Mode buttons.
  virtual void SetTrafficState(bool generating, bool repeat) { (void)generating, (void)repeat; }
};

class DravoTraffic {
 public:
  DravoTraffic(RecordingOptions& options, DravoTrafficHost& host) : options_(options), host_(host) {}

  // Starts or stops generation from `doc` (the active document, or null;
  // isGeneratorText false for a trace). Codes 1 to 11.
  int StartStopTraffic(GeneratorWordSource* doc, bool isGeneratorText, bool forceStop, bool quiet);
  // 1 ready, -6 cancelled, 0 no device, -5 not responding, -4 busy, -3
  // firmware, -7 no reserved memory, -2 host attached.
  int DownloadGeneratorTraffic();
  // Repeat mode: the generating flag; else the unit's bit 26.
  int IsGeneratorRunning();
  // The idle check: a finished single run stops the traffic.
  void OnIdle();
  void SetRepeatMode(bool repeat);
  bool RepeatMode() const { return repeat_; }
  bool Generating() const { return generating_; }
  GeneratorWordSource* Document() const { return doc_; }

 private:
  void ReportError(int code, bool quiet);

  RecordingOptions& options_;
  DravoTrafficHost& host_;
  bool generating_ = false;
  bool repeat_ = false;
  GeneratorWordSource* doc_ = nullptr;
};

}  // namespace legacy
