// The diagnostic memory map: one 4-bit entry per 4 KB page. The map has the
// entry count of a 32-bit address space (2 x 0x7FFFF entries); a 64-bit
// address is entered at (address >> 12) modulo that count.
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/Profile.h"
#include "platform/core/Text.h"
#include "platform/core/VirtualMemory.h"
#include "trace/BitmapFile.h"
#include "trace/LargeBlock.h"
#include "trace/LargeBlock_p.h"

namespace largeblock_detail {
namespace {

constexpr std::size_t kMapBytes = 0x7FFFF;
constexpr std::size_t kMapEntries = kMapBytes * 2;
constexpr std::size_t kOwnPages = 128;
constexpr int kBitmapWidth = 1024;
constexpr int kBitmapHeight = 512;

struct MemoryMap {
  std::mutex mutex;
  std::uint8_t* map = nullptr;           // kMapBytes, reserved and committed directly
  std::size_t mapReservation = 0;
  std::uint32_t changes = 0;
  std::uint32_t bitmapInterval = 0;      // 0: no bitmaps
  std::unique_ptr<platform::File> file;  // "memmap.bin"

  ~MemoryMap() { Shutdown(); }

  void Shutdown() {
    std::lock_guard<std::mutex> lock(mutex);
    file.reset();
    if (map != nullptr) {
      platform::ReleaseAddressSpace(map, mapReservation);
      map = nullptr;
    }
  }
};

std::atomic<bool> g_on{false};

MemoryMap& Map() {
  static MemoryMap map;
  return map;
}

std::size_t EntryIndex(std::uintptr_t address) { return (address >> 12) % kMapEntries; }

std::uint8_t GetEntry(const std::uint8_t* map, std::size_t entry) {
  const std::uint8_t byte = map[entry >> 1];
  return (entry & 1) != 0 ? static_cast<std::uint8_t>(byte >> 4) : static_cast<std::uint8_t>(byte & 0x0F);
}

void SetEntry(std::uint8_t* map, std::size_t entry, std::uint8_t value) {
  if (GetEntry(map, entry) >= 10) {
    return;  // the map's own pages stay marked
  }
  std::uint8_t& byte = map[entry >> 1];
  byte = (entry & 1) != 0 ? static_cast<std::uint8_t>((byte & 0x0F) | value << 4)
                          : static_cast<std::uint8_t>((byte & 0xF0) | value);
}

void MarkLocked(MemoryMap& m, const void* address, std::size_t size, std::uint8_t value) {
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  const std::size_t pages = (size + kLargeBlockPageSize - 1) / kLargeBlockPageSize;
  for (std::size_t i = 0; i < pages && i < kMapEntries; ++i) {
    SetEntry(m.map, EntryIndex(start + i * kLargeBlockPageSize), value);
  }
}

constexpr std::uint32_t kColours[16] = {
    0xFFFFFF, 0xFFC057, 0x802500, 0xC8C8C8, 0xC86400, 0xC8D2FF, 0xA0A0FF, 0x8080FF,
    0x5757FF, 0x0000FF, 0xFF0000, 0xFFFF00, 0xFF00FF, 0x00FF00, 0x00FFFF, 0x00C024,
};  // 0xRRGGBB by entry value

// The file name and picture of a bitmap due, taken under the map's lock and
// saved after it is released: saving may show a message box, which waits
// for the user-interface thread, and that thread may be marking pages.
struct PendingBitmap {
  std::string fileName;
  DibBitmap bitmap;
};

PendingBitmap TakeBitmapLocked(const MemoryMap& m, std::string fileName) {
  return {std::move(fileName), MemoryMapBitmap(m.map)};
}

// Saves the picture in the program folder; a failure shows only what
// SaveBitmapFile shows.
void SaveBitmap(const PendingBitmap& pending) {
  if (std::unique_ptr<BitmapInfo> info = CreateBitmapInfo(pending.bitmap)) {
    SaveBitmapFile(MakeProgramFolderPath(pending.fileName), *info, pending.bitmap);
  }
}

}  // namespace

DibBitmap MemoryMapBitmap(const std::uint8_t* map) {
  DibBitmap bitmap;
  bitmap.width = kBitmapWidth;
  bitmap.height = kBitmapHeight;
  bitmap.bitsPerPixel = 24;
  const std::size_t rowBytes = DibBitmap::RowBytes(kBitmapWidth, 24);
  bitmap.bits.assign(rowBytes * kBitmapHeight, 0);
  // Entry k is pixel (k mod 1024, k div 1024) counted from the top; the
  // rows are stored bottom up, each pixel as blue, green, red.
  for (std::size_t k = 0; k < std::size_t{kBitmapWidth} * kBitmapHeight && k < kMapEntries; ++k) {
    const std::uint32_t colour = kColours[GetEntry(map, k)];
    const std::size_t x = k % kBitmapWidth;
    const std::size_t y = k / kBitmapWidth;
    std::uint8_t* pixel = bitmap.bits.data() + (kBitmapHeight - 1 - y) * rowBytes + x * 3;
    pixel[0] = static_cast<std::uint8_t>(colour);
    pixel[1] = static_cast<std::uint8_t>(colour >> 8);
    pixel[2] = static_cast<std::uint8_t>(colour >> 16);
  }
  return bitmap;
}

void MarkPages(const void* address, std::size_t size, std::uint8_t value) {
  if (!g_on.load(std::memory_order_acquire) || address == nullptr) {
    return;
  }
  MemoryMap& m = Map();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (m.map != nullptr) {
    MarkLocked(m, address, size, value);
  }
}

void CountChange() {
  if (!g_on.load(std::memory_order_acquire)) {
    return;
  }
  MemoryMap& m = Map();
  PendingBitmap due;
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.map == nullptr) {
      return;
    }
    ++m.changes;
    if (m.bitmapInterval == 0 || m.changes % m.bitmapInterval != 0) {
      return;
    }
    due = TakeBitmapLocked(m, platform::StrFormat("memmap_%03u.bmp", m.changes / m.bitmapInterval));
  }
  SaveBitmap(due);
}

void FlushMapFileForFatalError() {
  if (!g_on.load(std::memory_order_acquire)) {
    return;
  }
  MemoryMap& m = Map();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (m.map == nullptr || !m.file) {
    return;
  }
  try {
    m.file->WriteAt(0, m.map, static_cast<std::uint32_t>(kMapBytes));
    m.file->Close();
  } catch (const platform::FileException&) {
  }
  m.file.reset();
}

std::uint8_t EntryOf(const void* address) {
  MemoryMap& m = Map();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (m.map == nullptr) {
    return 0;
  }
  return GetEntry(m.map, EntryIndex(reinterpret_cast<std::uintptr_t>(address)));
}

}  // namespace largeblock_detail

using namespace largeblock_detail;

void InitMemoryMapTrace() {
  platform::Profile& profile = platform::Profile::User();
  if (profile.GetInt("Misc", "MemMap", 0) == 0) {
    return;
  }
  MemoryMap& m = Map();
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.map != nullptr) {
      return;  // already on
    }
    m.bitmapInterval = static_cast<std::uint32_t>(profile.GetInt("Misc", "MemMapOutputBmpEvery", 0));
    m.mapReservation = kOwnPages * kLargeBlockPageSize;
    void* map = platform::ReserveAddressSpace(m.mapReservation);
    if (map == nullptr || !platform::CommitPages(map, m.mapReservation)) {
      ReportMemoryAllocationError();
    }
    m.map = static_cast<std::uint8_t*>(map);
    m.changes = 0;
    MarkLocked(m, m.map, m.mapReservation, kMapOwnPages);
    ++m.changes;  // the map's own pages: counted, no bitmap
    auto file = std::make_unique<platform::File>();
    if (file->Open(MakeProgramFolderPath("memmap.bin"),
                   platform::File::modeCreate | platform::File::modeReadWrite | platform::File::shareDenyNone)) {
      try {
        file->Write(m.map, static_cast<std::uint32_t>(kMapBytes));
        file->SeekToBegin();
        m.file = std::move(file);
      } catch (const platform::FileException&) {
      }
    }
  }
  g_on.store(true, std::memory_order_release);
}

void WriteMemoryMapSnapshot(const std::string& fileName) {
  if (!g_on.load(std::memory_order_acquire)) {
    return;
  }
  MemoryMap& m = Map();
  PendingBitmap due;
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.map == nullptr) {
      return;
    }
    due = TakeBitmapLocked(m, fileName);
  }
  SaveBitmap(due);
}

void ShutdownMemoryMapTrace() {
  g_on.store(false, std::memory_order_release);
  Map().Shutdown();
}

bool IsMemoryMapTraceOn() { return g_on.load(std::memory_order_acquire); }

std::string MakeProgramFolderPath(const std::string& fileName) {
  return platform::UserDataPath(fileName);
}
