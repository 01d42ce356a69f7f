// Reading and writing owned objects (search criteria, display options) through the
// archive's object stream: the stored class must be of the expected kind,
// and a reference to an object read before is refused,
// since every criteria object has exactly one owner. Load side: one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Archive.h"

namespace archiveio {

// Reads one class-tagged object that must be a T (its record derived from
// expected) and takes ownership of it; null for an absent object. Throws
// platform::ArchiveException (badClass) for another class or a back reference.
platform::Serializable* ReadOwned(platform::Archive& ar, const platform::SerialClass* expected);

template <class T>
std::unique_ptr<T> ReadOwnedAs(platform::Archive& ar, const platform::SerialClass* expected) {
  platform::Serializable* object = ReadOwned(ar, expected);
  if (object == nullptr) return nullptr;
  T* typed = dynamic_cast<T*>(object);
  if (typed == nullptr) {
    delete object;
    throw platform::ArchiveException(platform::ArchiveException::badClass);
  }
  return std::unique_ptr<T>(typed);
}

// Reads count objects as ReadOwnedAs does and appends those present to items.
template <class T>
void ReadOwnedList(platform::Archive& ar, std::uint32_t count, std::vector<std::unique_ptr<T>>& items) {
  for (std::uint32_t i = 0; i < count; ++i) {
    std::unique_ptr<T> item = ReadOwnedAs<T>(ar, &T::kSerialClass);
    if (item) items.push_back(std::move(item));
  }
}

// Counts stored by the criteria: a 32-bit word refused when above max.
std::uint32_t ReadBoundedCount(platform::Archive& ar, std::uint32_t max);
// The list count of a method list: a 16-bit word, or 0xFFFF and a 32-bit count.
void WriteListCount(platform::Archive& ar, std::uint32_t count);
std::uint32_t ReadListCount(platform::Archive& ar, std::uint32_t max);

// Every gate open: the schema handed to a part that is stored inline, without
// a class tag of its own (its reader takes the latest layout).
constexpr unsigned kAllGatesOpen = 0xFFFFFFFFu;

// The most criteria objects any list may hold in a stored file.
constexpr std::uint32_t kMaxStoredItems = 1u << 20;

}  // namespace archiveio
