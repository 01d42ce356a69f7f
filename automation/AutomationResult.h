// Result codes of the automation server and the error a failing method
// hands back: the code travels in the D-Bus error name
// ("ZEDA.Error.H80040201"), the text as the error message.
#pragma once

#include <cstdint>
#include <string>

namespace automation {

constexpr std::uint32_t kS_OK = 0;
constexpr std::uint32_t kE_NOTIMPL = 0x80004001;
constexpr std::uint32_t kE_FAIL = 0x80004005;
constexpr std::uint32_t kE_ACCESSDENIED = 0x80070005;
constexpr std::uint32_t kE_OUTOFMEMORY = 0x8007000E;
constexpr std::uint32_t kE_INVALIDARG = 0x80070057;
constexpr std::uint32_t kErrOpenFile = 0x80040201;
constexpr std::uint32_t kErrTraceGone = 0x80040202;
constexpr std::uint32_t kErrRecording = 0x80040203;
constexpr std::uint32_t kErrDisplayOptions = 0x80040204;
constexpr std::uint32_t kErrStopRecording = 0x80040205;
constexpr std::uint32_t kErrSave = 0x80040206;
constexpr std::uint32_t kErrItemNumber = 0x80040208;
constexpr std::uint32_t kErrErrorIndex = 0x80040209;
constexpr std::uint32_t kErrVersionType = 0x80040210;
constexpr std::uint32_t kErrNoDevice = 0x80040211;
constexpr std::uint32_t kErrGeneration = 0x80040212;
constexpr std::uint32_t kErrMultiSegment = 0x80040213;

struct AutoResult {
  std::uint32_t code = kS_OK;
  std::string text;
  bool Ok() const { return code == kS_OK; }
};

inline AutoResult Fail(std::uint32_t code, std::string text = {}) { return AutoResult{code, std::move(text)}; }

// "ZEDA.Error.H" and the code as 8 upper-case hex digits.
std::string ErrorName(std::uint32_t code);

}  // namespace automation
