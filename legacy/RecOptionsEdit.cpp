/*
 * Reads and sets the bits that recording options keep for events, and turns pattern text into mask
 * and value bytes and back. Stored bytes hold their bits reversed, so both directions go through
 * Rev8, and the first digit of a pair lands in the low stored nibble. PatternTextToBlock clears
 * the bytes ahead of the pattern, then PatternToBytes hands each character to PatternNibble;
 * BytesToPatternText goes the other way.
 */
#include "legacy/RecOptionsEdit.h"

#include <cctype>
#include <cstdio>

namespace legacy {

int OutputPinOfEvent(int event) {
  static const int pins[17] = {-1, 1, 0, -1, 3, -1, -1, -1, -1, 2, -1, -1, 4, -1, -1, -1, 5};
  return event >= 0 && event <= 16 ? pins[event] : -1;
}

bool IsOutputEnabled(const RecordingOptions& options, int event) {
  const int pin = OutputPinOfEvent(event);
  return pin >= 0 && (options.externalInputEvent.value[0] & (1u << pin)) != 0;
}

// Only sets the bit, never clears it; an event without a pin changes nothing.
void SetOutputEnabled(RecordingOptions& options, int event) {
  const int pin = OutputPinOfEvent(event);
  if (pin >= 0) options.externalInputEvent.value[0] |= static_cast<std::uint8_t>(1u << pin);
}

bool HasTriggerOrFilterEvent(const RecordingOptions& options, bool filter) {
  for (int i = 0; i < 24; ++i) {
    const RecEventBlock* b = options.Event(i);
    if (b != nullptr && b->enabled != 0 && b->action == (filter ? 3u : 2u)) return true;
  }
  return false;
}

std::uint8_t Rev8(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1u << i)) r |= static_cast<std::uint8_t>(0x80u >> i);
  return r;
}

namespace {

// One character of a pattern on the stored nibble at `shift` (0 low, 4 high).
void PatternNibble(char c, int shift, std::uint8_t& mask, std::uint8_t& value) {
  const std::uint8_t field = static_cast<std::uint8_t>(0x0F << shift);
  if (c == 'X' || c == 'x') {
    mask &= static_cast<std::uint8_t>(~field);
    value &= static_cast<std::uint8_t>(~field);
    return;
  }
  if (!std::isxdigit(static_cast<unsigned char>(c))) return;  // "?" and anything else: unchanged
  const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
  // The digit in normal order is reversed into its stored place.
  const std::uint8_t reversed = static_cast<std::uint8_t>(Rev8(static_cast<std::uint8_t>(d)) >> 4);
  // Digit 2 (0010) is reversed to 4; at shift 4 that stores 0x40, and the byte's other nibble
  // stays.
  value = static_cast<std::uint8_t>((value & ~field) | (reversed << shift));
  mask |= field;
}

}  // namespace

void PatternToBytes(const std::string& text, int n, std::uint8_t* mask, std::uint8_t* value) {
  if (n < 1 || n > 8) return;
  for (int k = 0; k < n; ++k) {
    const std::size_t at = static_cast<std::size_t>(2 * k);
    // The pattern is right-aligned: n = 2 fills bytes 6 and 7. With n = 1, "2D" puts 4 in the low
    // and B in the high nibble of byte 7, giving 0xB4.
    const int byte = 8 - n + k;
    // The high nibble in normal order is the low nibble of the stored byte.
    if (at < text.size()) PatternNibble(text[at], 0, mask[byte], value[byte]);
    if (at + 1 < text.size()) PatternNibble(text[at + 1], 4, mask[byte], value[byte]);
  }
}

std::string BytesToPatternText(const std::uint8_t* mask, const std::uint8_t* value) {
  std::string text;
  char digit[4];
  for (int i = 0; i < 8; ++i) {
    const std::uint8_t m = Rev8(mask[i]), v = Rev8(value[i]);
    if (m == 0) {
      // Bytes with an empty mask are dropped ahead of the first digit but written as XX after it,
      // so "XX12" comes back as "12".
      if (!text.empty()) text += "XX";
      continue;
    }
    for (int shift : {4, 0}) {
      const int mn = (m >> shift) & 0x0F;
      if (mn == 0) {
        text += 'X';
      } else if (mn == 0x0F) {
        std::snprintf(digit, sizeof digit, "%.1X", (v >> shift) & 0x0F);
        text += digit;
      } else {
        text += '?';
      }
    }
  }
  return text;
}

void PatternTextToBlock(const std::string& text, RecEventBlock& block) {
  const int n = static_cast<int>((text.size() + 1) / 2);
  // An empty text clears all 8 bytes; one over 16 characters gives n above 8, and the block stays
  // as it was.
  for (int i = 0; i < 8 - n && i < 8; ++i) block.mask[i] = block.value[i] = 0;
  PatternToBytes(text.size() % 2 != 0 ? "X" + text : text, n, block.mask, block.value);
}

}  // namespace legacy
