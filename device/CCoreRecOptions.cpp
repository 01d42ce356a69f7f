/*
 * Keeps the recording options as one fixed-size byte record plus an event list per sequence,
 * converts them to and from the ".rec" form, and programs the analyzer unit from them. Loading
 * runs from LoadFile through LoadFromMemory to Read, and saving from SaveFile through SaveToMemory
 * to Write. Event lookups work on the list that currentSequence_ selects, so Read, Write and
 * ProgramAnalyzer move that index as they go; the last two put it back. Reading and copying match
 * events by id and never add one to a list, so an event must already exist here to receive values.
 */
#include "device/CCoreRecOptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "appservices/AnalyzerAppServices.h"
#include "device/CAnalyzerDevice.h"
#include "device/CUsbAnalyzerBoard.h"
#include "device/RecOptionsArchive.h"
#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/Profile.h"
#include "platform/core/Text.h"

namespace {
constexpr const char* kTraceExtension = ".usb";
}

CCoreRecOptions::CCoreRecOptions() {
  Set(kSize, kRecordSize);
  Set(kVersion, 1);
  Set(kMode, kSnapshot);
  Set(kBufferStep, 10);
  Set(kPostTrigger, 50);
  SetText(kName, 100, "Default");
  Set(kFilterPolarity, 1);
  Set(kExternalOutputMode, 1);
  Set(kTruncationLength, 1);
  Set(kSequenceCount, 2);
  RecSetI32(record_.data(), 432, 45296);
  RecSetI32(record_.data(), 436, 120000);
  RecSetI32(record_.data(), 448, 10);
  SetExternalOutputPulseWidth(1000.0);
  // Only the first two of the four lists get the counter events, in step with the sequence count
  // of 2 set above; the other two start empty.
  for (int s = 0; s < 2; ++s) {
    sequences_[static_cast<std::size_t>(s)].push_back(CRecEvent::Counter(CRecEvent::kCounterA, 0xFFFF));
    sequences_[static_cast<std::size_t>(s)].push_back(CRecEvent::Counter(CRecEvent::kCounterB, 0xFFFF));
  }
  SetPathField(std::string("data") + kTraceExtension);
  // Stores the bare name "data.usb" again as a path in the user data folder, since GetTracePath
  // resolves whatever the field holds at that moment.
  SetPathField(GetTracePath());
}

int CCoreRecOptions::Get(Field f) const { return RecGetI32(record_.data(), f); }
void CCoreRecOptions::Set(Field f, int value) { RecSetI32(record_.data(), f, value); }

std::string CCoreRecOptions::GetText(Field f, int size) const {
  const char* p = reinterpret_cast<const char*>(record_.data() + f);
  // The length is bounded by the field size, so a field read from a file without a terminating
  // zero does not run into the next one.
  return std::string(p, strnlen(p, static_cast<std::size_t>(size)));
}

void CCoreRecOptions::SetText(Field f, int size, const std::string& text) {
  // Clearing the whole field first and copying at most size - 1 bytes keeps a terminating zero and
  // leaves no tail of a longer former text. A 300-character path is cut to 255 in the 256-byte
  // field.
  std::memset(record_.data() + f, 0, static_cast<std::size_t>(size));
  std::memcpy(record_.data() + f, text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1)));
}

void CCoreRecOptions::SetExternalOutputPulseWidth(double width) { std::memcpy(record_.data() + kPulseWidth, &width, 8); }

double CCoreRecOptions::GetExternalOutputPulseWidth() const {
  double width;
  std::memcpy(&width, record_.data() + kPulseWidth, 8);
  return width;
}

CAnalyzerDevice* CCoreRecOptions::Device() { return GetCurrentAnalyzerDevice(); }

std::string CCoreRecOptions::GetTracePath() const {
  std::string field = GetPathField();
  // A full path of this system is used as it stands; a path stored by a
  // Windows program keeps its name in the user data folder; a bare name
  // lives in the user data folder too.
  if (field.find('/') != std::string::npos) return field;
  // For example, "C:\runs\a.usb" has no forward slash, is cut to "a.usb" and is then put in the
  // user data folder.
  std::size_t slash = field.find_last_of('\\');
  if (slash != std::string::npos) field = field.substr(slash + 1);
  return platform::UserDataFolder() + field;
}

double CCoreRecOptions::GetBufferSizeMB() const {
  CAnalyzerDevice* device = Device();
  // Without a device the size rests on wordSize_: 1048576 units of 8 bytes give 8.0 MB.
  const int bytesPerAddress = device ? device->GetBytesPerAddress() : wordSize_;
  return static_cast<double>(GetBufferUnits()) * bytesPerAddress / 1048576.0;
}

std::string CCoreRecOptions::GetSignatureText() const {
  const AnalyzerAppServices* app = GetAnalyzerApp();
  const int type = app ? app->GetProductType() : 2;
  const char* title = type == 1 ? "USB Quorbel" : type == 3 ? "USBNimbra" : type == 4 ? "USBNimbraHS" : "USBVantix";
  return std::string(title) + " Recording Options";
}

bool CCoreRecOptions::CheckSignature(const std::uint8_t* field) const {
  std::string text = GetSignatureText();
  // Only the length of the title text is compared, so bytes after it in the 64-byte field do not
  // matter. The text depends on the product type, so options titled for another product are
  // refused.
  return text.size() <= kSignatureSize && std::memcmp(field, text.data(), text.size()) == 0;
}

std::uint32_t CCoreRecOptions::GetRecordingAddress() const {
  CAnalyzerDevice* device = Device();
  return device ? device->GetRecAddress(0) & device->GetMaxRecAddress() : 0;
}

std::uint32_t CCoreRecOptions::GetTriggerAddress() const {
  CAnalyzerDevice* device = Device();
  return device ? device->GetTrigAddress() & device->GetMaxRecAddress() : 0;
}

bool CCoreRecOptions::UseOutputCollector() {
  return platform::Profile::User().GetInt("Misc", "UseKestralonOutputCollector", 0) != 0;
}

std::string CCoreRecOptions::GetExternalOutputText(int kind) {
  switch (kind) {
    case 0: return "External General Purpose Output";
    case 1: return "External General Purpose Output &Only";
    case 2: return "External Output &Form";
    case 3: return "This event is connected to the General Purpose external output pin";
    default: return {};
  }
}

std::string CCoreRecOptions::GetDefaultOptionsPath(int index) {
  std::string name = index < 0 ? std::string("default.rec") : platform::StrFormat("default%d.rec", index);
  // A data file that is found wins; otherwise the answer is a path in the user data folder, where
  // the file need not exist yet. Index -1 gives "default.rec" and index 2 "default2.rec".
  std::string found = platform::FindDataFile(name);
  return found.empty() ? platform::UserDataPath(name) : found;
}

// Searches the current sequence only and answers the first match, or null. The pointer goes into
// the vector, so it does not outlive a change that reallocates that list.
CRecEvent* CCoreRecOptions::FindEvent(int id) {
  for (CRecEvent& e : CurrentEvents())
    if (e.GetId() == id) return &e;
  return nullptr;
}

const CRecEvent* CCoreRecOptions::FindEvent(int id) const {
  for (const CRecEvent& e : CurrentEvents())
    if (e.GetId() == id) return &e;
  return nullptr;
}

void CCoreRecOptions::SetCounterValue(int id, int value) {
  if (CRecEvent* e = FindEvent(id)) e->SetCounterValue(value);
}

int CCoreRecOptions::GetCounterValue(int id) const {
  const CRecEvent* e = FindEvent(id);
  return e ? e->GetCounterValue() : 0;
}

void CCoreRecOptions::CopyFrom(const CCoreRecOptions& other) {
  // The record goes first, so the sequence count read next is already the other's.
  // currentSequence_ and storedPath_ are not copied.
  record_ = other.record_;
  const int count = std::clamp(GetSequenceCount(), 0, kMaxSequences);
  for (int s = 0; s < count; ++s) {
    const auto& theirs = other.Events(s);
    auto find = [&theirs](int id) -> const CRecEvent* {
      for (const CRecEvent& e : theirs)
        if (e.GetId() == id) return &e;
      return nullptr;
    };
    // Walks this object's events: one that the other lacks keeps its values, and one that only the
    // other has is passed over.
    for (CRecEvent& e : Events(s)) {
      if (const CRecEvent* o = find(e.GetId())) {
        e.CopyFrom(*o);
        // The counters take the other's kept value, not just its bytes.
        if (e.GetId() == CRecEvent::kCounterA || e.GetId() == CRecEvent::kCounterB)
          e.SetCounterValue(o->GetCounterValue());
      }
    }
  }
}

bool CCoreRecOptions::Read(RecOptionsReader& in) {
  std::uint8_t signature[kSignatureSize];
  // Bytes too few for the signature are of another kind of file, not
  // recording options cut short.
  try {
    in.Read(signature, sizeof signature);
  } catch (const RecOptionsCutShort&) {
    return false;
  }
  if (!CheckSignature(signature)) return false;

  std::uint32_t size = in.U32();
  // The size counts its own four bytes, so size - 4 bytes remain to be read, and anything above
  // the record size would overrun the array.
  if (size < 8 || size > kRecordSize) throw RecOptionsFormatError("options record size out of range");
  // Starting from the present record lets a shorter stored one leave later fields alone: a size of
  // 400 fills offsets 4 to 399, and fields from 400 on keep their values. Working on a copy means
  // that a refusal in the checks below leaves record_ untouched.
  std::array<std::uint8_t, kRecordSize> record = record_;
  RecSetI32(record.data(), kSize, static_cast<int>(size));
  in.Read(record.data() + 4, size - 4);
  const int version = RecGetI32(record.data(), kVersion);
  const std::uint32_t marker = static_cast<std::uint32_t>(RecGetI32(record.data(), kSequenceMarker));
  // A marker ending in 0x0400 (low byte zero) or 0x0101 (second byte set) announces event lists;
  // one ending in 0x0001 does not.
  const bool sequencesFollow = (marker & 0xFF) == 0 || (marker & 0xFF00) != 0;
  // Forms before version 5 hold a single list whatever their count field says. A single list goes
  // into the active sequence, which is why that index is checked when count is 1.
  const int count = version < 5 ? 1 : RecGetI32(record.data(), kSequenceCount);
  int active = RecGetI32(record.data(), kActiveSequence);
  // A file without sequences gives no active one to check: one out of
  // range is not taken (the options keep theirs), or what they write,
  // sequences and all, would not read back.
  if (!sequencesFollow && (active < 0 || active >= kMaxSequences)) {
    active = Get(kActiveSequence);
    RecSetI32(record.data(), kActiveSequence, active);
  }
  if (sequencesFollow && (count < 0 || count > kMaxSequences || (count == 1 && (active < 0 || active >= kMaxSequences))))
    throw RecOptionsFormatError("too many sequences");
  // Checked apart from count, which is forced to 1 for old versions: the stored field itself is
  // what GetSequenceCount answers later.
  if (RecGetI32(record.data(), kSequenceCount) > kMaxSequences || RecGetI32(record.data(), kSequenceCount) < 0)
    throw RecOptionsFormatError("too many sequences");
  record_ = record;

  // Must come before the next line, which overwrites the field with the path resolved for this
  // system.
  storedPath_ = GetPathField();
  SetPathField(GetTracePath());

  if (sequencesFollow) {
    for (int i = 0; i < count; ++i) {
      // FindEvent looks in the current sequence, so the index has to be set before the events are
      // matched.
      currentSequence_ = count == 1 ? active : i;
      std::uint32_t events = in.U32();
      for (std::uint32_t k = 0; k < events; ++k) {
        CRecEvent scratch;
        // The event is read in full even if its id is unknown here, so that the reader stands at
        // the start of the next one.
        scratch.Read(in);
        if (CRecEvent* e = FindEvent(scratch.GetId())) e->CopyFrom(scratch);
      }
      for (int id : {CRecEvent::kCounterA, CRecEvent::kCounterB})
        if (CRecEvent* e = FindEvent(id)) e->RefreshCounterValue();
    }
    currentSequence_ = count == 1 ? active : 0;
  }
  // Keeps the upload limit step from exceeding the buffer step, whichever of the two the file
  // supplied.
  if (Get(kUploadLimitStep) > GetBufferStep()) Set(kUploadLimitStep, GetBufferStep());
  return true;
}

// Not const: it stamps the present version, size and marker into the record itself before writing,
// so options read from an older form become current ones once saved.
void CCoreRecOptions::Write(RecOptionsWriter& out) {
  std::uint8_t signature[kSignatureSize] = {};
  std::string text = GetSignatureText();
  std::memcpy(signature, text.data(), std::min<std::size_t>(text.size(), kSignatureSize));
  out.Write(signature, sizeof signature);

  Set(kVersion, kRecordVersion);
  Set(kSize, kRecordSize);
  auto marker = static_cast<std::uint32_t>(Get(kSequenceMarker));
  // Replaces the low half and keeps the high one: 0x12340001 becomes 0x12340400. The zero low byte
  // is what makes Read expect the event lists written below.
  marker = (marker & 0xFFFF0000u) | 0x0400u;
  Set(kSequenceMarker, static_cast<int>(marker));
  Set(kChannelSettingsFollow, 0);
  out.Write(record_.data(), record_.size());

  const int former = currentSequence_;
  const int count = std::clamp(GetSequenceCount(), 0, kMaxSequences);
  for (int s = 0; s < count; ++s) {
    currentSequence_ = s;
    const auto& events = CurrentEvents();
    out.U32(static_cast<std::uint32_t>(events.size()));
    for (const CRecEvent& e : events) e.Write(out);
  }
  currentSequence_ = former;
}

const char CCoreRecOptions::kCutShortText[] = "%s: the file is shorter than the recording options it holds.";

// Turns the exceptions of Read into false. The cut-short flag is set only when the bytes run out
// after the signature: ten bytes in all fail with the flag clear, because Read takes them for
// another kind of file.
bool CCoreRecOptions::LoadFromMemory(const std::uint8_t* data, std::size_t length) {
  cutShort_ = false;
  try {
    RecOptionsReader in(data, length);
    return Read(in);
  } catch (const RecOptionsCutShort&) {
    cutShort_ = true;
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

bool CCoreRecOptions::SaveToMemory(std::vector<std::uint8_t>& out) {
  try {
    RecOptionsWriter writer;
    Write(writer);
    // The caller's vector is replaced only after Write has finished, so it keeps its content if
    // writing throws.
    out = writer.Take();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool CCoreRecOptions::LoadFile(const std::string& path) {
  try {
    platform::File file;
    if (!file.Open(path, platform::File::modeRead | platform::File::shareDenyNone)) return false;
    std::uint64_t length = file.GetLength();
    // Files above 16777216 bytes are refused before a buffer is allocated for them, which also
    // keeps the length within the 32-bit read size.
    if (length > (1u << 24)) return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (file.Read(bytes.data(), static_cast<std::uint32_t>(bytes.size())) != bytes.size()) return false;
    return LoadFromMemory(bytes.data(), bytes.size());
  } catch (const std::exception&) {
    return false;
  }
}

bool CCoreRecOptions::SaveFile(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (!SaveToMemory(bytes)) return false;
  return platform::WriteFileAtomically(path, std::string(bytes.begin(), bytes.end()));
}

void CCoreRecOptions::AppendRecOptionPairs(std::vector<std::uint32_t>& pairs) {
  // ProgramAnalyzer splits each pair into the option number (low 16 bits) and its value (high 16
  // bits); the mask leaves the value at 0 here.
  pairs.push_back(static_cast<std::uint32_t>(SelectDeviceChannel()) & 0xFFFF);
}

int CCoreRecOptions::GetActionWord(const CRecEvent& event) const {
  int w = event.GetAction() & 0xFFFF;
  // Actions 6 and 8 carry the resource index of the linked event in bits 8 to 15: action 6 with
  // index 0x12 gives 0x1206. If the linked event is itself linked to an id from kCounterA up, that
  // id is used instead, one step deep only.
  if (w == 6 || w == 8) {
    int linked = event.GetLinked();
    for (const CRecEvent& e : CurrentEvents())
      if (e.GetId() == linked) {
        if (e.GetLinked() >= CRecEvent::kCounterA) linked = e.GetLinked();
        break;
      }
    w = (w & 0xFF) | ((GetResourceIndex(linked) & 0xFF) << 8);
  }
  if (w == 3 && Get(kFilterPolarity) == 0) w = 0x13;
  if (event.IsOutputLine()) {
    if (GetExternalOutputMode() == 2) w |= 0x40;
    if (GetExternalOutputMode() == 3) w |= 0x20;
  }
  if (event.IsExternalOutputOn()) {
    // Outside event-trigger mode an action of 2 is dropped and only the output bit stays, so 2
    // becomes 0x80; in event-trigger mode it becomes 0x82.
    if (GetMode() != kEventTrigger && (w & 0xF) == 2) w &= ~0xF;
    w |= 0x80;
  }
  return w;
}

void CCoreRecOptions::PrepareSequence() {
  auto& events = CurrentEvents();
  bool anyOutput = std::any_of(events.begin(), events.end(), [](const CRecEvent& e) { return e.IsExternalOutputOn(); });
  if (!anyOutput) return;
  // Goes from the back and considers only the last output-line event. If that is disabled it is
  // enabled with action and owner 0; if already enabled it stays as it is. The change is made in
  // the options' own list.
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (!it->IsOutputLine()) continue;
    if (!it->IsEnabled()) {
      it->SetAction(0);
      it->SetOwner(0);
      it->SetEnabled(true);
    }
    return;
  }
}

std::uint32_t CCoreRecOptions::GetPostCounter() const {
  const std::uint32_t units = GetBufferUnits();
  // A snapshot counts the whole buffer. Otherwise the percentage is applied and the fraction
  // dropped: 1001 units at 50 give 500.
  if (GetMode() == kSnapshot) return units;
  // Whole address units: the byte rounding to address units keeps the
  // truncated product.
  return static_cast<std::uint32_t>(static_cast<double>(units) * GetPostTrigger() * 0.01);
}

bool CCoreRecOptions::ProgramAnalyzer() {
  CAnalyzerDevice* device = Device();
  // With no device there is nothing to program, and that counts as success.
  if (device == nullptr) return true;
  // A request the unit refuses ends the programming: a unit half programmed
  // must not record (the caller reports the device's status).
  std::vector<std::uint32_t> pairs;
  AppendRecOptionPairs(pairs);
  for (std::uint32_t p : pairs)
    if (!device->SetRecOption(static_cast<int>(p & 0xFFFF), static_cast<int>(p >> 16))) return false;
  if (!device->SetPostCounter(GetPostCounter()) || !device->SetRecAddress(0)) return false;
  const int n = device->GetActiveChannelCount();
  const int former = currentSequence_;
  bool ok = true;
  for (int i = 0; i < n && ok; ++i) {
    // With one active channel the active sequence is programmed; with more, channel i takes
    // sequence i, clamped to the last list.
    const int s = ClampSequence(n == 1 ? GetActiveSequence() : i);
    currentSequence_ = s;
    PrepareSequence();
    for (const CRecEvent& e : CurrentEvents()) {
      device->SetSelectedChannel(s);
      if (!e.IsEnabled()) continue;
      const int action = e.GetAction();
      // Outside event-trigger mode, an event with action 2 or 5 is skipped unless it is linked or
      // drives the external output.
      if (!(GetMode() == kEventTrigger || (action != 2 && action != 5) || e.GetLinked() != 0 || e.IsExternalOutputOn()))
        continue;
      const int resource = GetResourceIndex(e.GetId());
      if (!e.Second().empty())
        ok = ok && device->SetMatch(false, resource, static_cast<int>(e.Second().size()), e.Second().data());
      if (!e.First().empty())
        ok = ok && device->SetMatch(true, resource, static_cast<int>(e.First().size()), e.First().data());
      // Action -1 is sent as 0; passed to GetActionWord it would be masked to 0xFFFF. Each call is
      // guarded by ok, so nothing more is sent after a refusal, and the loops end without
      // returning so that currentSequence_ is restored.
      ok = ok && device->SetAction(action == -1 ? 0 : GetActionWord(e), resource);
      if (!ok) break;
    }
  }
  currentSequence_ = former;
  return ok;
}

// Picks the first step whose size is strictly greater than the bytes asked for; an exact fit moves
// on to the next step. Each step is stored before the size is computed, so the search changes the
// record as it goes. If none is large enough, the step after highestStep_ stays set.
void CCoreRecOptions::SetBufferSizeBytes(double bytes) {
  for (int step = 0; step <= highestStep_ + 1; ++step) {
    SetBufferStep(step);
    if (GetBufferSizeMB() * 1048576.0 > bytes) return;
  }
  SetBufferStep(highestStep_ + 1);
}
