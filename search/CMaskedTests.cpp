/*
 * Stores, loads, copies and runs masked comparisons, where an element passes if its bits under the
 * mask equal the wanted value. The array forms keep masks, values and positions in parallel
 * vectors that SetTests and LoadArray fill together, and the sliding pattern builds on both.
 * Loading throws on damaged counts and positions, because matching later indexes the vectors by
 * Count alone. A pattern search leaves the span of its latest hit in the object.
 */
#include "search/CMaskedTests.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/core/ArchiveObjects.h"

// Class records: every instance names CSearchMethod as its base class.
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMMBYTE, "CMMBYTE", &CSearchMethod::kSerialClass, 1, CMM<std::uint8_t>)
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMMWORD, "CMMWORD", &CSearchMethod::kSerialClass, 1, CMM<std::uint16_t>)
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMMDWORD, "CMMDWORD", &CSearchMethod::kSerialClass, 1, CMM<std::uint32_t>)
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMMArrayBYTE, "CMMArrayBYTE", &CSearchMethod::kSerialClass, 1, CMMArray<std::uint8_t>)
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMMArrayWORD, "CMMArrayWORD", &CSearchMethod::kSerialClass, 1, CMMArray<std::uint16_t>)
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMMArrayDWORD, "CMMArrayDWORD", &CSearchMethod::kSerialClass, 1,
                                 CMMArray<std::uint32_t>)
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMMArrayOnRecordBYTE, "CMMArrayOnRecordBYTE", &CSearchMethod::kSerialClass, 1,
                                 CMMArrayOnRecord<std::uint8_t>)
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMMArrayOnRecordWORD, "CMMArrayOnRecordWORD", &CSearchMethod::kSerialClass, 1,
                                 CMMArrayOnRecord<std::uint16_t>)
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMMArrayOnRecordDWORD, "CMMArrayOnRecordDWORD", &CSearchMethod::kSerialClass, 1,
                                 CMMArrayOnRecord<std::uint32_t>)
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMMDataPatternBYTE, "CMMDataPatternBYTE", &CSearchMethod::kSerialClass, 1,
                                 CMMDataPattern<std::uint8_t>)
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMMDataPatternWORD, "CMMDataPatternWORD", &CSearchMethod::kSerialClass, 1,
                                 CMMDataPattern<std::uint16_t>)
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMMDataPatternDWORD, "CMMDataPatternDWORD", &CSearchMethod::kSerialClass, 1,
                                 CMMDataPattern<std::uint32_t>)

namespace {

[[noreturn]] void RefuseDamaged() { throw platform::ArchiveException(platform::ArchiveException::badIndex); }

template <class T>
void StoreValue(platform::Archive& ar, T value) {
  ar << value;
}
template <class T>
T LoadValue(platform::Archive& ar) {
  T value{};
  ar >> value;
  return value;
}

}  // namespace

// --- single test ------------------------------------------------------------

template <class T>
void CMM<T>::Serialize(platform::Archive& ar) {
  CSearchMethod::Serialize(ar);
  if (ar.IsStoring()) {
    StoreValue<T>(ar, Mask);
    StoreValue<T>(ar, Value);
    ar << Position;
  } else {
    Mask = LoadValue<T>(ar);
    Value = LoadValue<T>(ar);
    ar >> Position;
  }
}

template <class T>
void CMM<T>::CopyFrom(const CSearchMethod& source) {
  // This class's own bits are set whatever the source was, for example 0x1000002 for 16-bit
  // elements. The test itself is taken over only from a source of the same width.
  Flags = source.Flags | (0x1000000 + kWidth);
  if (auto* other = dynamic_cast<const CMM<T>*>(&source)) {
    Mask = other->Mask;
    Value = other->Value;
    Position = other->Position;
  }
}

// --- array ------------------------------------------------------------------

template <class T>
void CMMArray<T>::SetTests(std::int32_t count, const T* masks, const T* values, const std::int32_t* positions) {
  // The old vectors are emptied before the new tests are copied in, so the arguments must not
  // point into this object. A count of zero or less leaves the vectors empty while Count keeps the
  // number given, which is why matching and storing test its sign.
  Masks.clear();
  Values.clear();
  Positions.clear();
  Count = count;
  if (count <= 0) return;
  Masks.assign(masks, masks + count);
  Values.assign(values, values + count);
  if (positions != nullptr) {
    Positions.assign(positions, positions + count);
  } else {
    Positions.resize(count);
    for (std::int32_t i = 0; i < count; ++i) Positions[i] = i;
  }
}

template <class T>
void CMMArray<T>::StoreArray(platform::Archive& ar) {
  // A negative Count is stored as 0. The fields follow as three runs, not interleaved: two tests
  // give 2, mask 0, mask 1, value 0, value 1, position 0, position 1, and LoadArray must read them
  // in that order.
  const std::int32_t count = Count > 0 ? Count : 0;
  ar << count;
  for (std::int32_t i = 0; i < count; ++i) StoreValue<T>(ar, Masks[i]);
  for (std::int32_t i = 0; i < count; ++i) StoreValue<T>(ar, Values[i]);
  for (std::int32_t i = 0; i < count; ++i) ar << Positions[i];
}

template <class T>
void CMMArray<T>::LoadArray(platform::Archive& ar) {
  const std::uint32_t count = archiveio::ReadBoundedCount(ar, archiveio::kMaxStoredItems);
  Count = static_cast<std::int32_t>(count);
  Masks.assign(count, 0);
  Values.assign(count, 0);
  Positions.assign(count, 0);
  for (std::uint32_t i = 0; i < count; ++i) Masks[i] = LoadValue<T>(ar);
  for (std::uint32_t i = 0; i < count; ++i) Values[i] = LoadValue<T>(ar);
  for (std::uint32_t i = 0; i < count; ++i) {
    ar >> Positions[i];
    // Positions from 0 up to and including 1 << 28 pass. A refusal leaves the object partly
    // filled, with the later positions still 0.
    if (Positions[i] < 0 || Positions[i] > masked::kMaxPosition) RefuseDamaged();
  }
}

template <class T>
void CMMArray<T>::Serialize(platform::Archive& ar) {
  CSearchMethod::Serialize(ar);
  if (ar.IsStoring())
    StoreArray(ar);
  else
    LoadArray(ar);
}

template <class T>
void CMMArray<T>::CopyFrom(const CSearchMethod& source) {
  Flags = source.Flags;
  if (auto* other = dynamic_cast<const CMMArray<T>*>(&source)) {
    // Positions shorter than Count are not read; the null pointer makes SetTests number the tests
    // from 0 instead.
    SetTests(other->Count, other->Masks.data(), other->Values.data(),
             other->Positions.size() >= static_cast<std::size_t>(other->Count > 0 ? other->Count : 0)
                 ? other->Positions.data()
                 : nullptr);
  }
}

template <class T>
int CMMArray<T>::MatchData(const std::uint8_t* data, std::uint32_t length) {
  // With no tests nothing can fail, so an empty array matches any data; an empty sliding pattern
  // matches none.
  if (Count <= 0) return 1;
  for (std::int32_t i = 0; i < Count; ++i) {
    const std::int64_t position = Positions[i];
    if (!masked::ElementInside<T>(position, length)) return 0;
    // With mask 0xF0 and value 0x40 the byte 0x47 passes. A value with bits outside its mask can
    // never pass.
    if ((masked::ReadElement<T>(data, position) & Masks[i]) != Values[i]) return 0;
  }
  return 1;
}

// --- sliding pattern ----------------------------------------------------------

template <class T>
CMMDataPattern<T>::CMMDataPattern(std::int32_t count, const T* masks, const T* values, const std::int32_t* positions) {
  this->SetTests(count, masks, values, positions);
}

template <class T>
void CMMDataPattern<T>::Serialize(platform::Archive& ar) {
  CSearchMethod::Serialize(ar);
  if (ar.IsStoring()) {
    this->StoreArray(ar);
    ar << Start << EndMargin;
    return;
  }
  this->LoadArray(ar);
  ar >> Start >> EndMargin;
  // A pattern needs at least one element; its elements lie between the
  // pattern start and its last position.
  if (this->Count <= 0 || Start < 0 || EndMargin < 0 || Start > masked::kMaxPosition ||
      EndMargin > masked::kMaxPosition)
    RefuseDamaged();
  // MatchData takes the final position as the far end of the pattern, so no earlier one may exceed
  // it: 0, 4, 2 is refused and 0, 2, 4 accepted. The Count check has to come first, as back()
  // needs a non-empty vector.
  const std::int32_t last = this->Positions.back();
  for (std::int32_t position : this->Positions)
    if (position > last) RefuseDamaged();
}

template <class T>
void CMMDataPattern<T>::CopyFrom(const CSearchMethod& source) {
  CMMArray<T>::CopyFrom(source);
  if (auto* other = dynamic_cast<const CMMDataPattern<T>*>(&source)) {
    Start = other->Start;
    EndMargin = other->EndMargin;
    MatchStart = other->MatchStart;
    MatchEnd = other->MatchEnd;
  }
}

template <class T>
int CMMDataPattern<T>::MatchData(const std::uint8_t* data, std::uint32_t length) {
  if (data == nullptr || this->Count <= 0) return 0;
  // Only whole elements count: 10 bytes hold two 32-bit elements and the last 2 bytes are ignored.
  const std::int64_t n = length / sizeof(T);
  const std::int32_t count = this->Count;
  const T* masks = this->Masks.data();
  const T* values = this->Values.data();
  const std::int32_t* positions = this->Positions.data();
  const std::int64_t last = positions[count - 1];
  // The first start no longer allowed. With n = 20, EndMargin = 2 and last = 3 it is 15: a pattern
  // starting at 14 ends at 17 and leaves elements 18 and 19 alone. For data too short, end falls
  // to Start or below and no start is tried.
  const std::int64_t end = n - EndMargin - last;
  auto matchesAt = [&](std::int64_t i) {
    for (std::int32_t j = 0; j < count; ++j) {
      const std::int64_t at = i + positions[j];
      if (at < 0 || at >= n) return false;  // an element outside the data fails
      if ((masked::ReadElement<T>(data, at) & masks[j]) != values[j]) return false;
    }
    return true;
  };
  // The span is counted from Start, not from the beginning of the data: a hit at 7 with Start = 2
  // and last = 3 gives 5 and 8. A failed search leaves the fields as they were, so read them only
  // after a return of 1.
  auto found = [&](std::int64_t i) {
    MatchStart = static_cast<std::int32_t>(i - Start);
    MatchEnd = static_cast<std::int32_t>(MatchStart + last);
    return 1;
  };
  if constexpr (sizeof(T) == 1) {
    // Byte patterns: a start can match only where the elements that must
    // match all their bits hold their values.
    std::int32_t key = 0;
    while (key < count && masks[key] != 0xFF) ++key;
    if (key < count) {
      const std::int64_t shift = positions[key];
      // The first and the last of those elements, where both lie between
      // the pattern start and its last element: their bytes are compared
      // first, sixteen starts at a time, and only the starts that pass both
      // are tried in full, in order.
      std::int32_t key2 = count - 1;
      while (masks[key2] != 0xFF) --key2;
      // The backward scan stops at key at the latest; with a single full mask both are the same
      // element.
      const std::int64_t shift2 = positions[key2];
      if (Start >= 0 && shift >= 0 && shift2 >= 0 && shift <= last && shift2 <= last) {
        std::int64_t i = Start;
        const std::uint8_t first = values[key];
        const std::uint8_t second = values[key2];
#if defined(__SSE2__)
        if (end - i >= 16) {
          const __m128i wantFirst = _mm_set1_epi8(static_cast<char>(first));
          const __m128i wantSecond = _mm_set1_epi8(static_cast<char>(second));
          // Bit k: the start at + k passes both bytes. Every byte read lies
          // in the data: at + 15 + last < end + last <= n.
          auto passing = [&](std::int64_t at) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + shift));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + shift2));
            return static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, wantFirst), _mm_cmpeq_epi8(b, wantSecond))));
          };
          // Tries the surviving starts from the lowest bit up, so the earliest match wins. For
          // bits 0x14 these are at + 2, then at + 4.
          auto tryBlock = [&](std::int64_t at, unsigned bits) -> std::int64_t {
            for (; bits != 0; bits &= bits - 1)
              if (matchesAt(at + std::countr_zero(bits))) return at + std::countr_zero(bits);
            return -1;
          };
          for (; end - i >= 16; i += 16)
            if (const unsigned bits = passing(i); bits != 0)
              if (const std::int64_t hit = tryBlock(i, bits); hit >= 0) return found(hit);
          if (i < end) {
            // The last block ends at the last start; the starts it shares
            // with the block before are not tried again.
            const std::int64_t at = end - 16;
            // With Start = 0 and end = 20 the loop covers starts 0 to 15 and leaves i = 16. This
            // block begins at 4, and the shift by 12 keeps bits 12 to 15, which are starts 16 to
            // 19. A full block ran before, so at is not below Start.
            if (const std::int64_t hit = tryBlock(at, passing(at) & (0xFFFFu << (i - at))); hit >= 0)
              return found(hit);
          }
          return 0;
        }
#endif
        for (; i < end; ++i)
          if (data[i + shift] == first && data[i + shift2] == second && matchesAt(i)) return found(i);
        return 0;
      }
      // Otherwise memchr finds the candidates of the first one, in order.
      std::int64_t from = std::max<std::int64_t>(Start + shift, 0);
      const std::int64_t to = std::min<std::int64_t>(end + shift, n);  // scan [from, to)
      while (from < to) {
        const void* hit = std::memchr(data + from, values[key], static_cast<std::size_t>(to - from));
        if (hit == nullptr) return 0;
        const std::int64_t at = static_cast<const std::uint8_t*>(hit) - data;
        if (matchesAt(at - shift)) return found(at - shift);
        // Going on just one byte past the failed candidate skips no later start.
        from = at + 1;
      }
      return 0;
    }
  }
  // Reached for wider elements and for byte patterns without a full mask; matchesAt does the
  // bounds check for each element.
  for (std::int64_t i = Start; i < end; ++i) {
    if (matchesAt(i)) return found(i);
  }
  return 0;
}

// The header declares these instantiations extern, so a new element width needs its lines both
// there and here. They stand after the member bodies because an explicit instantiation covers only
// members already defined.
template class CMM<std::uint8_t>;
template class CMM<std::uint16_t>;
template class CMM<std::uint32_t>;
template class CMMArray<std::uint8_t>;
template class CMMArray<std::uint16_t>;
template class CMMArray<std::uint32_t>;
template class CMMArrayOnRecord<std::uint8_t>;
template class CMMArrayOnRecord<std::uint16_t>;
template class CMMArrayOnRecord<std::uint32_t>;
template class CMMDataPattern<std::uint8_t>;
template class CMMDataPattern<std::uint16_t>;
template class CMMDataPattern<std::uint32_t>;
