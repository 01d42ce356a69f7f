// Test documents: the tool's trace document with an error index of a small
// table (every item whose index is a multiple of three is a "Bad CRC5"), a
// decoder that records where it ran, and views that collect their messages.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "documents/CErrorIndex.h"
#include "documents/DocumentServices.h"
#include "platform/core/Document.h"
#include "platform/core/Messages.h"
#include "tools/tracetool/ToolTraceFile.h"

// The static table is built once and lives until the program ends, so the pointer that each
// CTestErrorIndex takes to it stays valid.
inline const ErrorTypeTable& TestErrorTypes() {
  static const ErrorTypeTable table = {
      {1, "Bad PID", LevelMask(1)},
      {2, "Bad CRC5", LevelMask(1)},
      {4, "Bad CRC16", LevelMask(1)},
  };
  return table;
}

class CTestErrorIndex : public CErrorIndex {
 public:
  // A row lists at most 10000 entries, further ones being only counted, and there are rows for two
  // channels.
  CTestErrorIndex() : CErrorIndex(&TestErrorTypes()) { InitRows(10000, 2); }
  void AddItem(CTraceEntity& reader, LevelItemId item) override {
    // Depends on the index alone and not on the record: a trace of 13 items gets entries for 0, 3,
    // 6, 9 and 12.
    if (ItemIndex(item) % 3 == 0) AddItemToType(2, item, 0);
  }
  int GetVersion() const override { return 12; }
  std::unique_ptr<CErrorIndex> CreateNode() const override { return std::make_unique<CTestErrorIndex>(); }
};

// Borrows the list from its document, which must outlive the job. Run appends without a lock, so
// jobs sharing a list must not run at the same time.
class CTestDecoder : public CLevelDecoderJob {
 public:
  CTestDecoder(int level, std::vector<std::pair<int, std::thread::id>>* runs) : level_(level), runs_(runs) {}
  void Run() override { runs_->push_back({level_, std::this_thread::get_id()}); }

 private:
  int level_;
  std::vector<std::pair<int, std::thread::id>>* runs_;
};

class CTestTraceFile : public CToolTraceFile {
 public:
  // Tests create these documents on the stack, so a document must not delete itself.
  CTestTraceFile() { SetAutoDelete(false); }
  explicit CTestTraceFile(const std::string& path) : CToolTraceFile(path) { SetAutoDelete(false); }
  // Installs a fresh, empty index whatever read says, replacing the one set before.
  void BuildErrorIndex(bool read) override { SetErrorIndex(std::make_unique<CTestErrorIndex>()); }
  std::unique_ptr<CLevelDecoderJob> CreateDecoder(int level, std::uint32_t value) override {
    return std::make_unique<CTestDecoder>(level, &decoderRuns);
  }
  std::vector<std::pair<int, std::thread::id>> decoderRuns;
};

// A view whose messages go to a queue.
class QueueView : public platform::DocumentView {
 public:
  void OnUpdate(platform::DocumentView* sender, platform::LPARAM hint, void* hintObject) override {
    hints.push_back(static_cast<int>(hint));
  }
  platform::MessageTarget* ViewTarget() override { return &target; }
  // Takes the messages out in queue order and leaves the queue empty, so a second call returns
  // only what arrived in between.
  std::vector<platform::Message> Drain() {
    std::vector<platform::Message> out;
    platform::Message m;
    while (target.queue().Peek(m, true)) out.push_back(m);
    return out;
  }
  platform::QueueTarget target;
  std::vector<int> hints;
};

class MainFrameServices : public DocumentServices {
 public:
  platform::MessageTarget* GetMainFrameTarget() override { return &frame; }
  platform::QueueTarget frame;
};
