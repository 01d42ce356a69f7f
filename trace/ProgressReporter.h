// The progress reporter as the trace store's long passes (item walkers,
// level decoders) drive it: begin a task with a caption and a total, advance
// it by units, end it; a cancel comes back from Advance. The program plugs
// in its own reporter (progress window or job-slot reporting) through the
// factory; without one the built-in reporter writes the caption and whole
// percentages into the running slot of the job thread it is given, and reads
// that slot's cancel flag. One reporter is used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CJobSlot;
class CJobThread;

class ProgressReporter {
 public:  // the reporting thread
  virtual ~ProgressReporter() = default;
  // A task of total units (0: no percentage); jobThread is the document's
  // job thread, compared with the calling thread by the reporter.
  virtual void Begin(const std::string& caption, bool cancellable, std::uint32_t total,
                     CJobThread* jobThread) = 0;
  // Adds units; nonzero once the user (or the job's slot) cancelled.
  virtual int Advance(std::uint32_t units) = 0;
  virtual void End() = 0;
  virtual int IsCancelled() const = 0;
};

using ProgressReporterFactory = std::unique_ptr<ProgressReporter> (*)();

// Installs the program's factory (null: the built-in reporter); returns the
// previous one. Set once at start-up, before any pass runs.
ProgressReporterFactory SetProgressReporterFactory(ProgressReporterFactory factory);
// A new reporter from the installed factory.
std::unique_ptr<ProgressReporter> CreateProgressReporter();

// The built-in reporter: on the job thread it is given (and only there) it
// reports into the running slot; elsewhere it only counts.
class JobSlotProgressReporter : public ProgressReporter {
 public:
  void Begin(const std::string& caption, bool cancellable, std::uint32_t total, CJobThread* jobThread) override;
  int Advance(std::uint32_t units) override;
  void End() override;
  int IsCancelled() const override;

  std::uint32_t UnitsDone() const { return done_; }

 private:  // state
  CJobSlot* slot_ = nullptr;  // the running slot of the given job thread, when Begin ran on it
  bool running_ = false;
  bool cancellable_ = false;
  std::uint32_t total_ = 0;
  std::uint32_t done_ = 0;
  std::int32_t lastPercent_ = -1;
  std::uint32_t nextUpdate_ = 0;  // units at which the percentage changes next
};
