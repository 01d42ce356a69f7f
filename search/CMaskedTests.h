// The generic masked-value tests of the search framework, one template each,
// instantiated for elements of 1, 2 and 4 bytes (read little-endian): a single
// test at a fixed element position, an array of tests that must all hold (on
// the payload, or on the whole stored record), and a sliding pattern that may
// sit anywhere in the data and reports where it was found. One walk at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "search/CSearchMethod.h"
#include "search/SerialTemplates_p.h"

namespace masked {
// The element of width sizeof(T) at element index `position`, little-endian.
template <class T>
inline T ReadElement(const std::uint8_t* data, std::int64_t position) {
  const std::uint8_t* p = data + position * static_cast<std::int64_t>(sizeof(T));
  if constexpr (sizeof(T) == 1) {
    return p[0];
  } else if constexpr (sizeof(T) == 2) {
    return static_cast<T>(p[0] | (p[1] << 8));
  } else {
    return static_cast<T>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                          (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
  }
}
// Whether the element at `position` lies wholly inside `length` bytes.
template <class T>
inline bool ElementInside(std::int64_t position, std::uint32_t length) {
  return position >= 0 && (position + 1) * static_cast<std::int64_t>(sizeof(T)) <= static_cast<std::int64_t>(length);
}
// The largest element position a stored test may name.
constexpr std::int32_t kMaxPosition = 1 << 28;
}  // namespace masked

// One masked test of the element at a fixed position.
template <class T>
class CMM : public CSearchMethod {
  SEARCH_DECLARE_TEMPLATE_SERIAL()

 public:
  static constexpr std::uint32_t kWidth = sizeof(T);
  CMM() : CSearchMethod(0x1000000 + kWidth) {}
  CMM(T mask, T value, std::int32_t position) : CSearchMethod(0x1000000 + kWidth), Mask(mask), Value(value), Position(position) {}

  void Serialize(platform::Archive& ar) override;
  void CopyFrom(const CSearchMethod& source) override;
  // Final and inline: a list of these tests (a PID list) calls them without
  // a virtual call per element.
  int MatchData(const std::uint8_t* data, std::uint32_t length) final {
    if (!masked::ElementInside<T>(Position, length)) return 0;
    return (masked::ReadElement<T>(data, Position) & Mask) == Value ? 1 : 0;
  }
  std::uint32_t GetFlags() const final { return Flags | (0x1000000 + kWidth); }

  T Mask = 0;
  T Value = 0;
  std::int32_t Position = 0;  // element index, in units of the width
};

// Several masked tests of elements at given positions; all must hold.
template <class T>
class CMMArray : public CSearchMethod {
  SEARCH_DECLARE_TEMPLATE_SERIAL()

 public:
  static constexpr std::uint32_t kWidth = sizeof(T);
  CMMArray() : CSearchMethod(0x2000000 + kWidth) {}

  void Serialize(platform::Archive& ar) override;
  void CopyFrom(const CSearchMethod& source) override;
  int MatchData(const std::uint8_t* data, std::uint32_t length) override;
  std::uint32_t GetFlags() const override { return 0x2000000 + kWidth; }

  // Replaces the tests; without positions they are numbered 0 .. count-1.
  void SetTests(std::int32_t count, const T* masks, const T* values, const std::int32_t* positions);

  std::int32_t Count = 0;
  std::vector<T> Masks;
  std::vector<T> Values;
  std::vector<std::int32_t> Positions;

 protected:
  // Reads the array fields; refuses counts and positions out of bounds.
  void LoadArray(platform::Archive& ar);
  void StoreArray(platform::Archive& ar);
};

// The array test on the whole stored record (header included).
template <class T>
class CMMArrayOnRecord : public CMMArray<T> {
  SEARCH_DECLARE_TEMPLATE_SERIAL()

 public:
  std::uint32_t GetFlags() const override { return 0x42000000 + sizeof(T); }
};

// A sliding masked pattern: element j sits at offset Positions[j] from the
// pattern start, which may be any element from Start on, as long as the
// pattern ends before the final EndMargin elements. Reports the span found.
template <class T>
class CMMDataPattern : public CMMArray<T> {
  SEARCH_DECLARE_TEMPLATE_SERIAL()

 public:
  CMMDataPattern() = default;
  CMMDataPattern(std::int32_t count, const T* masks, const T* values, const std::int32_t* positions);

  void Serialize(platform::Archive& ar) override;
  void CopyFrom(const CSearchMethod& source) override;
  int MatchData(const std::uint8_t* data, std::uint32_t length) override;
  std::uint32_t GetFlags() const override { return 0x4000000 + sizeof(T); }

  std::int32_t Start = 0;       // elements skipped at the beginning of the data
  std::int32_t EndMargin = 0;   // elements at the end the pattern may not reach
  std::int32_t MatchStart = -1; // first element of the last match, from Start
  std::int32_t MatchEnd = -1;   // last element of the last match, from Start
};

using CMMBYTE = CMM<std::uint8_t>;
using CMMWORD = CMM<std::uint16_t>;
using CMMDWORD = CMM<std::uint32_t>;
using CMMArrayBYTE = CMMArray<std::uint8_t>;
using CMMArrayWORD = CMMArray<std::uint16_t>;
using CMMArrayDWORD = CMMArray<std::uint32_t>;
using CMMArrayOnRecordBYTE = CMMArrayOnRecord<std::uint8_t>;
using CMMArrayOnRecordWORD = CMMArrayOnRecord<std::uint16_t>;
using CMMArrayOnRecordDWORD = CMMArrayOnRecord<std::uint32_t>;
using CMMDataPatternBYTE = CMMDataPattern<std::uint8_t>;
using CMMDataPatternWORD = CMMDataPattern<std::uint16_t>;
using CMMDataPatternDWORD = CMMDataPattern<std::uint32_t>;

#define SEARCH_DECLARE_MASKED_RECORDS(T)                                  \
  template <> const ::platform::SerialClass CMM<T>::kSerialClass;         \
  template <> const ::platform::SerialClass CMMArray<T>::kSerialClass;    \
  template <> const ::platform::SerialClass CMMArrayOnRecord<T>::kSerialClass; \
  template <> const ::platform::SerialClass CMMDataPattern<T>::kSerialClass;
SEARCH_DECLARE_MASKED_RECORDS(std::uint8_t)
SEARCH_DECLARE_MASKED_RECORDS(std::uint16_t)
SEARCH_DECLARE_MASKED_RECORDS(std::uint32_t)
#undef SEARCH_DECLARE_MASKED_RECORDS

extern template class CMM<std::uint8_t>;
extern template class CMM<std::uint16_t>;
extern template class CMM<std::uint32_t>;
extern template class CMMArray<std::uint8_t>;
extern template class CMMArray<std::uint16_t>;
extern template class CMMArray<std::uint32_t>;
extern template class CMMArrayOnRecord<std::uint8_t>;
extern template class CMMArrayOnRecord<std::uint16_t>;
extern template class CMMArrayOnRecord<std::uint32_t>;
extern template class CMMDataPattern<std::uint8_t>;
extern template class CMMDataPattern<std::uint16_t>;
extern template class CMMDataPattern<std::uint32_t>;
