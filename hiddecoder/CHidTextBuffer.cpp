/*
 * Holds the latest text in a vector that this code never shrinks.
 */
#include "hiddecoder/CHidTextBuffer.h"

#include <cstring>
#include <new>

namespace hiddecoder {

CHidTextBuffer::CHidTextBuffer() : buffer_(kInitialSize, '\0') {}

const char* CHidTextBuffer::Store(std::string_view text) {
  std::size_t n = text.size();
  if (n >= buffer_.size()) {
    if (n <= kLargestGrowth) {
      try {
        buffer_.resize(n + 1);
      } catch (const std::bad_alloc&) {
        // A failed resize leaves the old buffer intact, so the text is cut to fit it.
        n = buffer_.size() - 1;
      }
    } else {
      n = buffer_.size() - 1;
    }
  }
  std::memcpy(buffer_.data(), text.data(), n);
  buffer_[n] = '\0';
  return buffer_.data();
}

}  // namespace hiddecoder
