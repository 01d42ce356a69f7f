// Test fixture of the split-transaction and transfer decoders: decodes a
// synthesized trace into levels 1 to n the way the document's level builder
// does (each level set up over its sources, its decoder run once, the level
// marked complete), and reads the items and records back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "trace/CTraPool.h"
#include "trace/CUsbSplitDecoder.h"
#include "trace/CUsbTransactionDecoder.h"
#include "trace/CUsbTransferDecoder.h"
#include "trace/tests/CTraPoolTestEnv.h"
#include "trace/tests/SynthDocument_p.h"

// A synthesized document whose header says which channels were recorded.
class ChannelSynthDocument : public SynthDocument {
 public:
  using SynthDocument::SynthDocument;
  std::uint32_t GetRecordedChannelMask() override { return channelMask; }
  std::uint32_t channelMask = 1;
};

// Makes the decoder of level 3 in place of the transfer decoder.
using LevelDecoderMaker = std::unique_ptr<CLevelDecoderJob> (*)(ChannelSynthDocument& doc, int level);

class LevelDecodeTest : public StoreTestEnv {
 protected:
  // Decodes text into levels 1 to top.
  ChannelSynthDocument& Decode(const std::string& text, int top = 2, std::uint32_t channelMask = 1) {
    doc_ = std::make_unique<ChannelSynthDocument>(text);
    doc_->channelMask = channelMask;
    CTraPool& store = *doc_->store;
    for (int level = 1; level <= top; ++level) {
      // Level 1 is built from the packets, level 2 from level 1, level 3
      // from levels 1 and 2.
      std::vector<int> sources = level == 1 ? std::vector<int>{0} : level == 2 ? std::vector<int>{1}
                                                                                : std::vector<int>{1, 2};
      std::int64_t planned = 0;
      for (int source : sources) {
        store.InitLevelTables(source, level);
        planned += source == 0 ? doc_->GetPacketCount() : store.GetItemCount(source);
      }
      EXPECT_TRUE(store.SetupDerivedLevel(level, planned));
      std::unique_ptr<CLevelDecoderJob> decoder;
      if (level == 1) decoder = std::make_unique<CUsbTransactionDecoder>(doc_.get(), &store, store.GetRecordMemory(1));
      else if (level == 2) decoder = std::make_unique<CUsbSplitDecoder>(doc_.get(), &store, store.GetRecordMemory(2));
      else if (maker_) decoder = maker_(*doc_, level);
      else decoder = std::make_unique<CUsbTransferDecoder>(doc_.get(), &store, store.GetRecordMemory(3));
      if (decoder) decoder->Run();
      store.MarkLevelComplete(level);
    }
    return *doc_;
  }

  std::uint32_t Count(int level) const { return doc_->store->GetItemCount(level); }
  std::uint8_t* Record(int level, std::uint32_t index) const {
    return doc_->store->GetRecordAddress(MakeItemId(level, index));
  }
  // The children of an item as (level, index) handles.
  std::vector<LevelItemId> Children(int level, std::uint32_t index) const {
    std::vector<LevelItemId> out;
    for (CChildIterator it(*doc_->store, MakeItemId(level, index)); it.IsValid(); it.Next()) out.push_back(it.Current());
    return out;
  }
  // The child indexes of an item whose children are all on one level.
  std::vector<std::int32_t> ChildIndexes(int level, std::uint32_t index) const {
    std::vector<std::int32_t> out;
    for (LevelItemId c : Children(level, index)) out.push_back(ItemIndex(c));
    return out;
  }
  LevelItemId Parent(LevelItemId item) const { return doc_->store->GetParent(item); }

 public:
  // count data bytes counting up from first, as synth data text.
  static std::string Bytes(int count, int first = 0) {
    std::string text;
    static const char* const kHex = "0123456789abcdef";
    for (int i = 0; i < count; ++i) {
      const int v = (first + i) & 0xFF;
      text += ' ';
      text += kHex[v >> 4];
      text += kHex[v & 15];
    }
    return text;
  }

 protected:
  std::unique_ptr<ChannelSynthDocument> doc_;
  LevelDecoderMaker maker_ = nullptr;
};
