/*
 * Plays the driver from a script and records the calls made on it. Open, Close, Control, Read and
 * Write each append a Call to one shared list, in order, whether they succeed or not; Requests,
 * CountRequests and Writes filter that list. Replies, refusal counts and queued pipe data are set
 * up beforehand and are used up or looked up as calls arrive.
 */
#include "device/ScriptedTransport.h"

#include <algorithm>
#include <cstring>

#include "device/DeviceIds.h"

using namespace device_ids;

std::vector<ScriptedTransport::Call> ScriptedTransport::Requests() const {
  std::vector<Call> out;
  for (const Call& c : calls) {
    if (c.kind == Call::control && c.request >= 0) out.push_back(c);
  }
  return out;
}

int ScriptedTransport::CountRequests(int request) const {
  int n = 0;
  for (const Call& c : Requests()) n += c.request == request ? 1 : 0;
  return n;
}

std::vector<ScriptedTransport::Call> ScriptedTransport::Writes() const {
  std::vector<Call> out;
  for (const Call& c : calls) {
    if (c.kind == Call::write) out.push_back(c);
  }
  return out;
}

int ScriptedTransport::Open(const std::string& path, Access) {
  Call call;
  call.kind = Call::open;
  call.path = path;
  const bool ok = present && (!opens || opens(path));
  // A refused open is recorded with handle -1 and uses up no handle number.
  call.handle = ok ? next_ : -1;
  calls.push_back(call);
  if (!ok) return -1;
  open_[next_] = path;
  return next_++;
}

void ScriptedTransport::Close(int handle) {
  Call call;
  call.kind = Call::close;
  call.handle = handle;
  // The path has to be taken before the erase below drops it.
  call.path = open_[handle];
  calls.push_back(call);
  open_.erase(handle);
}

bool ScriptedTransport::Control(int handle, std::uint32_t code, std::span<const std::uint8_t> input,
                                std::span<std::uint8_t> output, std::span<std::uint8_t> buffer) {
  Call call;
  call.kind = Call::control;
  call.handle = handle;
  call.path = open_[handle];
  call.code = code;
  call.input.assign(input.begin(), input.end());
  bool ok = true;
  const bool pipeBlock = code == kPipeWriteRequest || code == kPipeReadRequest;
  const bool cardBlock = code == kCardWriteRequest || code == kCardReadRequest;
  if ((pipeBlock || cardBlock) && input.size() >= 8) {
    call.request = input[0];
    // The block's 16-bit fields are little-endian: bytes 0x34, 0x12 give 0x1234.
    call.value = input[2] | (input[3] << 8);
    call.index = input[4] | (input[5] << 8);
    call.length = static_cast<std::size_t>(input[6] | (input[7] << 8));
    // Counts down per request code: a count of 2 fails the next two such requests and lets the
    // third through. A refused read gets no reply bytes.
    int& refused = refuse[call.request];
    if (refused > 0) {
      --refused;
      ok = false;
    } else if (code == kPipeReadRequest || code == kCardReadRequest) {
      std::optional<std::vector<std::uint8_t>> bytes;
      // The reply function is asked first; the fixed table serves when it is unset or gives
      // nothing.
      if (reply) bytes = reply(call.request, call.index, call.value);
      if (!bytes && replies.count(call.request)) bytes = replies[call.request];
      // Pipe replies go to the separate buffer, card replies behind the 8-byte request block that
      // is echoed at the front of the output.
      std::span<std::uint8_t> target = pipeBlock ? buffer : output.size() > 8 ? output.subspan(8) : output;
      if (bytes) std::copy_n(bytes->begin(), std::min(bytes->size(), target.size()), target.begin());
      if (pipeBlock) std::copy_n(input.begin(), std::min(input.size(), output.size()), output.begin());
      else std::copy_n(input.begin(), std::min<std::size_t>(8, output.size()), output.begin());
    }
  } else if (code == kPipeFlashMode) {
    ok = !refuseFlashMode;
  } else if (code == kPipeFirmwareVersion || code == kCardFirmwareVersion) {
    if (output.size() >= 2) {
      output[0] = firmwareVersion & 0xFF;
      output[1] = static_cast<std::uint8_t>(firmwareVersion >> 8);
    }
  }
  // Copied last, so for pipe reads the record holds the reply.
  call.data.assign(buffer.begin(), buffer.end());
  calls.push_back(call);
  return ok;
}

long ScriptedTransport::Read(int handle, std::uint8_t* buffer, std::size_t length, int) {
  Call call;
  call.kind = Call::read;
  call.handle = handle;
  call.path = open_[handle];
  call.length = length;
  calls.push_back(call);
  if (pipeReads.empty()) return -1;
  std::vector<std::uint8_t> bytes = std::move(pipeReads.front());
  pipeReads.pop_front();
  // Queued bytes beyond the requested length are dropped: 64 queued and 16 read loses 48.
  const std::size_t n = std::min(bytes.size(), length);
  std::memcpy(buffer, bytes.data(), n);
  return static_cast<long>(n);
}

long ScriptedTransport::Write(int handle, const std::uint8_t* data, std::size_t length) {
  Call call;
  call.kind = Call::write;
  call.handle = handle;
  call.path = open_[handle];
  call.data.assign(data, data + length);
  call.length = length;
  calls.push_back(call);
  // The refused write is already recorded, so Writes lists it too.
  if (refuseWrites > 0) {
    --refuseWrites;
    return -1;
  }
  return static_cast<long>(length);
}
