#include "decoding/CScriptLevelDecoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "decoding/CScriptDecodeContext.h"
#include "decoding/CScriptModule.h"
#include "decoding/CUsbClassDecoderModule.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPool.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CUsbTraceData.h"
#include "trace/ProgressReporter.h"
#include "trace/UsbCrc.h"

namespace {

// The data of one item is read into 64 KB first and into more while it
// fills what it was given, up to what a script can hold.
constexpr std::int32_t kScriptLevelFirstDataBytes = 64 * 1024;

// The output context of a script-level call: besides the cells and members
// of any decode context it notes which members the call reached in place,
// where the bit reader appends its field records.
class ScriptLevelOutputContext : public CScriptDecodeContext {
 public:
  CPValue& GetMemberRef(const std::string& name) override {
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(name);
    return CScriptDecodeContext::GetMemberRef(name);
  }
  // The descriptions of the field records ([description, width, value]) in
  // the members reached in place, in the order the call appended them.
  std::vector<std::string> FieldDescriptions() const {
    std::vector<std::string> descriptions;
    for (const std::string& name : names_) {
      const CPValue member = GetMember(name);
      if (!member.IsList()) continue;
      for (CPValue::Walk walk = member.GetHeadPosition(); walk.valid;) {
        const CPValue record = member.GetNext(walk);
        if (record.IsList() && record.GetCount() == 3 && record.GetAt(0).IsString() && record.GetAt(1).IsInt())
          descriptions.push_back(record.GetAt(0).Text());
      }
    }
    return descriptions;
  }

 private:
  std::vector<std::string> names_;
};

std::atomic<int> g_scriptLevelBuildsRunning{0};

// Counts a running build for as long as it runs.
class ScriptLevelBuildMark {
 public:
  ScriptLevelBuildMark() { ++g_scriptLevelBuildsRunning; }
  ~ScriptLevelBuildMark() { --g_scriptLevelBuildsRunning; }
  ScriptLevelBuildMark(const ScriptLevelBuildMark&) = delete;
  ScriptLevelBuildMark& operator=(const ScriptLevelBuildMark&) = delete;
};

std::mutex& ScriptLevelFinderLock() {
  static std::mutex lock;
  return lock;
}

ScriptLevelModuleFinder& InstalledScriptLevelFinder() {
  static ScriptLevelModuleFinder finder;
  return finder;
}

}  // namespace

bool IsScriptLevelBuildRunning() { return g_scriptLevelBuildsRunning.load() > 0; }

void SetScriptLevelModuleFinder(ScriptLevelModuleFinder finder) {
  std::lock_guard<std::mutex> guard(ScriptLevelFinderLock());
  InstalledScriptLevelFinder() = std::move(finder);
}

std::shared_ptr<CDecoderModule> FindScriptLevelModule(int level) {
  ScriptLevelModuleFinder finder;
  {
    std::lock_guard<std::mutex> guard(ScriptLevelFinderLock());
    finder = InstalledScriptLevelFinder();
  }
  return finder ? finder(level) : nullptr;
}

CScriptLevelDecoder::CScriptLevelDecoder(CTraceDocumentAccess* document, CTraPool* store, LargeBlock* recordMemory,
                                         int level, LevelMask baseLevels, std::shared_ptr<CDecoderModule> module,
                                         const void* owner)
    : CLevelDecoderJob(document, store, recordMemory),
      level_(level),
      baseLevels_(baseLevels),
      module_(std::move(module)),
      owner_(owner) {}

CScriptLevelDecoder::~CScriptLevelDecoder() = default;

std::vector<std::uint8_t> CScriptLevelDecoder::MakeFieldRecord(const std::vector<int>& fields) {
  int highest = -1;
  for (int field : fields)
    if (field >= 0 && field < kMaxFields) highest = std::max(highest, field);
  const std::size_t length = std::max<std::size_t>(2, highest < 0 ? 0 : static_cast<std::size_t>(highest + 4) / 8 + 1);
  std::vector<std::uint8_t> record(length, 0);
  record[0] = static_cast<std::uint8_t>(length - 2);
  for (int field : fields) {
    if (field < 0 || field >= kMaxFields) continue;
    const int bit = field + 4;
    record[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1u << (bit % 8));
  }
  return record;
}

int CScriptLevelDecoder::FieldNumber(const std::string& description) {
  const auto found = fieldNumbers_.find(description);
  if (found != fieldNumbers_.end()) return found->second;
  const int number = static_cast<int>(fieldNumbers_.size());
  fieldNumbers_.emplace(description, number);
  return number;
}

bool CScriptLevelDecoder::DecodeItem(LevelItemId item, std::vector<int>& fields) {
  fields.clear();
  CUsbTraceData* usb = document_->GetUsbTraceData();
  if (usb == nullptr) return false;
  std::int32_t size = kScriptLevelFirstDataBytes;
  std::int32_t length = 0;
  for (;;) {
    if (data_.size() < static_cast<std::size_t>(size)) data_.resize(static_cast<std::size_t>(size));
    length = std::min(usb->ReadItemData(item, data_.data(), size, false), size);
    if (length < size || size >= CUsbClassDecoderModule::kMaxDecodeBytes) break;
    size = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{size} * 2, CUsbClassDecoderModule::kMaxDecodeBytes));
  }
  if (length <= 0) return false;

  // Stored bytes keep the wire bit order; scripts get byte values, unless
  // a class decoder asks for the bits as received.
  auto* classDecoder = dynamic_cast<CUsbClassDecoderModule*>(module_.get());
  if (classDecoder == nullptr || classDecoder->GetParam(UsbDecoderParam::kLsbToMsb) == 0)
    std::transform(data_.begin(), data_.begin() + length, data_.begin(), ReverseByteBits);
  std::uint8_t header[8];
  const std::int32_t headerLength =
      classDecoder != nullptr ? classDecoder->BuildDecodeHeader(store_->GetRecordAddress(item), header, 8) : 0;

  CScriptRequestContext input(data_.data(), length, headerLength > 0 ? header : nullptr, headerLength, 0, 0);
  ScriptLevelOutputContext output;
  CPValue result;
  CallScriptFunction(*module_, result, &input, &output, "ProcessData", CPValue(), owner_);
  if (result.IsInt() && result.Int() == 4) return false;  // rejected: no item
  for (const std::string& description : output.FieldDescriptions()) fields.push_back(FieldNumber(description));
  return true;
}

std::uint32_t CScriptLevelDecoder::StartBaseItems() {
  cursors_.clear();
  std::uint32_t total = 0;
  for (LevelMaskIterator it(baseLevels_, false); it.level != -1; LevelMaskNext(it))
    if (it.level != level_ && store_->IsComplete(it.level)) {
      cursors_.push_back({it.level, 0, store_->GetItemCount(it.level)});
      total += cursors_.back().count;
    }
  return total;
}

LevelItemId CScriptLevelDecoder::NextBaseItem() {
  // The next item is the one whose first leaf comes first (the lower level
  // on a tie).
  BaseCursor* next = nullptr;
  std::int64_t nextLeaf = 0;
  for (BaseCursor& c : cursors_) {
    if (c.index >= c.count) continue;
    if (cursors_.size() == 1) {
      next = &c;
      break;
    }
    const LevelItemId leaf = GetFirstLeafOfItem(*store_, MakeItemId(c.level, c.index));
    const std::int64_t at = leaf == kNoItem ? -1 : ItemIndex(leaf);
    if (next == nullptr || at < nextLeaf) {
      next = &c;
      nextLeaf = at;
    }
  }
  return next == nullptr ? kNoItem : MakeItemId(next->level, next->index++);
}

void CScriptLevelDecoder::Run() {
  if (document_ == nullptr || store_ == nullptr || module_ == nullptr) return;
  const ScriptLevelBuildMark running;
  const std::uint32_t total = StartBaseItems();
  std::unique_ptr<ProgressReporter> progress = CreateProgressReporter();
  progress->Begin("Decoding " + GetActiveLevelDescriptor().GetPluralName(level_) + "...", true, ProgressTotal(total),
                  document_->GetProgressThread());
  // The level holds its base items beside the levels that group them
  // (transfers over transactions, other script levels): each base item
  // keeps its parent, and every base item the script accepts gets an item.
  store_->MakeOverlayLevel(level_);
  std::vector<int> fields;
  for (LevelItemId item = NextBaseItem(); item != kNoItem; item = NextBaseItem()) {
    // A module that gave its level up (a reload) decodes no more for it.
    if (module_->GetLevel() != level_) break;
    if (DecodeItem(item, fields)) {
      const std::vector<std::uint8_t> bytes = MakeFieldRecord(fields);
      std::uint8_t* record = AppendRecord(static_cast<std::int64_t>(bytes.size()));
      if (record == nullptr) break;  // the level's record memory is used up
      std::memcpy(record, bytes.data(), bytes.size());
      store_->AddOverlayItem(level_, item, record);
    }
    if (progress->Advance(1)) break;
  }
  progress->End();
}
