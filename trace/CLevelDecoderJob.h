// The level decoders: one-shot jobs that build one decoded level of a trace
// (1 transactions, 2 split transactions, 3 transfers) from the levels below
// it. The document's level builder creates one through the document's
// decoder factory, runs it once on the document's job thread while the
// level is under construction, and deletes it. A decoder appends every item
// with its record (never moved once handed to the store) in the order of the
// items it is built from, and leaves its side results in the document.
#pragma once

#include <cstdint>
#include <string>

class CTraceDocumentAccess;
class CTraPool;
struct LargeBlock;

class CLevelDecoderJob {
 public:  // the document's job thread
  // recordMemory: the record memory of the level being built (the record
  // store's level block).
  CLevelDecoderJob(CTraceDocumentAccess* document, CTraPool* store, LargeBlock* recordMemory);
  // A job that brings its own inputs.
  CLevelDecoderJob() = default;
  virtual ~CLevelDecoderJob();
  CLevelDecoderJob(const CLevelDecoderJob&) = delete;
  CLevelDecoderJob& operator=(const CLevelDecoderJob&) = delete;

  // Decodes the whole level (or what a cancel leaves).
  virtual void Run() = 0;
  // The program's build number or-ed with the low byte of the build flags
  // shifted left by 14.
  virtual std::uint32_t GetBuildWord() const;

  // Passes over more items than this show a percentage.
  static constexpr std::uint32_t kProgressThreshold = 5000;
  static std::uint32_t ProgressTotal(std::uint32_t items) { return items > kProgressThreshold ? items : 0; }

 protected:
  // A new record of n bytes in the level's record memory, or null when the
  // memory planned for the level is used up.
  std::uint8_t* AppendRecord(std::int64_t n);

 protected:  // state
  CTraceDocumentAccess* document_ = nullptr;
  CTraPool* store_ = nullptr;
  LargeBlock* recordMemory_ = nullptr;
  std::string statusText_ = "Decoding Transactions...";
};
