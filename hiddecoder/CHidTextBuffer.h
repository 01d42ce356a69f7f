// The plug-in's one text buffer: every export overwrites it and hands its
// address to the caller, who copies the text before the next call. Starts
// with room for 2048 bytes and grows for longer texts up to 32767 bytes;
// a longer text is cut to the buffer's size. Not thread-safe: one thread
// at a time.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace hiddecoder {

class CHidTextBuffer {
 public:  // one thread at a time
  static constexpr std::size_t kInitialSize = 2048;
  static constexpr std::size_t kLargestGrowth = 32766;  // longest text that grows the buffer

  CHidTextBuffer();

  // Copies the text in with its terminating zero and returns the buffer.
  const char* Store(std::string_view text);
  const char* Text() const { return buffer_.data(); }
  std::size_t Size() const { return buffer_.size(); }

 private:  // state
  std::vector<char> buffer_;
};

}  // namespace hiddecoder
