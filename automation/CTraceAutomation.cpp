// The trace object (one per open trace document) and its error lists.
#include <chrono>

#include <QDBusObjectPath>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include "automation/AutomationHost.h"
#include "automation/AutomationObjects.h"
#include "automation/CAutomationServer.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CErrorIndex.h"
#include "documents/TraceFileHeader.h"
#include "platform/core/File.h"
#include "trace/CByteBuffer.h"
#include "trace/CUsbPacketEntity.h"
#include "traceview/CChildFrame.h"
#include "traceview/CUsbTraceView.h"
#include "trace/CLevelDescriptor.h"

using automation::AutoResult;
using automation::Fail;

namespace {

constexpr char kDestroyed[] = "Trace object has been destroyed";

// A trace that holds saved segments of higher levels (a segment directory):
// its packet numbers alone do not address its items.
bool IsMultiSegment(CAnalyzerDoc* doc) {
  const TraceFileHeader* header = doc != nullptr ? doc->GetHeader() : nullptr;
  return header != nullptr && header->GetSection(TraceSection::kSegments).length > 0;
}

// "Invalid Packet number '7'": the item word is the name of level 0.
std::string InvalidNumber(std::int64_t number) {
  const std::string& name = GetActiveLevelDescriptor().shortNames[0];
  return "Invalid " + (name.empty() ? std::string("Packet") : name) + " number '" + std::to_string(number) + "'";
}

// The packet's bits as they go over the bus, from its SYNC to its last
// payload bit: the SYNC bytes the record carries, then the payload bits in
// wire order with a stuff bit (0) after every sixth 1 in a row (the run
// starts again after each 0 and each stuff bit). Bits are packed first bit
// first from the top of each byte; the last byte is padded with 0s. The EOP
// bytes that some units keep after a high-speed packet are not among them.
// Answers the bit count.
std::uint32_t PacketBusBits(CUsbPacketEntity& packet, QByteArray& bytes) {
  const RecordByteRange* sync = packet.GetSyncBytes();
  const CByteBuffer* payload = packet.GetPayloadView(false);
  const std::uint32_t syncCount = sync != nullptr ? static_cast<std::uint32_t>(sync->count) : 0;
  const std::uint32_t payloadBits = payload != nullptr ? 8 * payload->ByteCount() : 0;
  const std::uint32_t most = 8 * syncCount + payloadBits + payloadBits / 6;
  bytes = QByteArray(static_cast<qsizetype>((most + 7) / 8), '\0');
  auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
  for (std::uint32_t i = 0; i < syncCount; ++i) out[i] = sync->address[i];
  std::uint32_t pos = 8 * syncCount;
  int ones = 0;
  const std::uint8_t* in = payloadBits > 0 ? payload->Bytes() : nullptr;
  for (std::uint32_t bit = 0; bit < payloadBits; ++bit) {
    if (((in[bit >> 3] >> (7 - (bit & 7))) & 1) == 0) {
      ++pos;
      ones = 0;
      continue;
    }
    out[pos >> 3] |= static_cast<std::uint8_t>(0x80 >> (pos & 7));
    ++pos;
    if (++ones == 6) {
      ++pos;  // the stuff bit, a 0
      ones = 0;
    }
  }
  bytes.truncate(static_cast<qsizetype>((pos + 7) / 8));
  return pos;
}

}  // namespace

CTraceAutomation::CTraceAutomation(CAutomationServer& server, QString path, CAnalyzerDoc* document,
                                   CAnalyzerAutomation& analyzer)
    : CAutomationObject(server, std::move(path)), document_(document), analyzer_(analyzer) {
  server_.AddInternal(&analyzer_);
}

CTraceAutomation::~CTraceAutomation() = default;

void CTraceAutomation::DocumentGone() {
  packetReader_.reset();
  document_ = nullptr;
}

void CTraceAutomation::WatchFrames() {
  // When the last frame that shows the document goes, the document is
  // gone for this object: a later document never takes its place, even
  // at the same address.
  if (document_ == nullptr) return;
  for (QObject* frame : server_.Host().FramesOf(document_)) {
    QObject::connect(frame, &QObject::destroyed, &server_,
                     [server = &server_, path = path_, doc = document_](QObject* gone) {
                       auto* self = dynamic_cast<CTraceAutomation*>(server->Find(path));
                       if (self == nullptr || self->document_ != doc) return;
                       for (QObject* other : server->Host().FramesOf(doc)) {
                         if (other == gone) continue;
                         self->WatchFrames();  // frames opened later are watched too
                         return;
                       }
                       server->ForgetTraceDocument(doc);
                     });
  }
}

void CTraceAutomation::CopyInBackground(std::unique_ptr<TraceFileCopySource> source, const std::string& path,
                                        AutomationCall& call) {
  // A large trace's copy, and the flush to the disk that makes it safe,
  // take longer than the program may keep its windows without an answer:
  // the copy runs on a thread of its own and the client's answer goes when
  // it is done. The object stays until then.
  call.delayed = true;
  call.message.setDelayedReply(true);
  server_.AddInternal(this);
  std::erase_if(copies_, [](const std::future<void>& copy) {
    return copy.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  copies_.push_back(std::async(std::launch::async, [this, source = std::move(source), path, message = call.message]() mutable {
    const bool copied = CopyOpenFileTo(*source, path);
    source.reset();
    QMetaObject::invokeMethod(
        &server_,
        [this, copied, path, message] {
          if (copied) server_.Reply(message, {});
          else server_.ReplyError(message, Fail(automation::kErrSave, "Unable to save to '" + path + "'"));
          server_.ReleaseInternal(this);  // may be the last reference
        },
        Qt::QueuedConnection);
  }));
}

CChildFrame* CTraceAutomation::FindFrame(AutomationCall& call) {
  CChildFrame* frame = document_ != nullptr ? server_.Host().ActivateFrameOf(document_) : nullptr;
  if (frame == nullptr) call.result = Fail(automation::kErrTraceGone, kDestroyed);
  return frame;
}

bool CTraceAutomation::RefuseMultiSegment(AutomationCall& call) {
  if (!IsMultiSegment(document_)) return false;
  call.result = Fail(automation::kErrMultiSegment, "This method shouldn't be called on multi-segmented traces");
  return true;
}

void CTraceAutomation::ClampRange(std::int32_t& first, std::int32_t& last) const {
  const std::int32_t top =
      document_->GetHeader() != nullptr ? static_cast<std::int32_t>(document_->GetHeader()->GetItemCount()) - 1 : -1;
  if (first < 0 || first > top) first = 0;
  if (last < 0 || last > top) last = top;
  if (first > last) std::swap(first, last);
}

void CTraceAutomation::Invoke(const QString& method, AutomationCall& call) {
  const std::string path = call.Text(0).toStdString();
  CChildFrame* frame = FindFrame(call);
  if (frame == nullptr) return;
  if (method == "Save" && path.empty()) {
    call.result = Fail(automation::kErrSave, "Unable to save trace, file name must be specified");
    return;
  }
  CAnalyzerDoc* doc = document_;
  const std::uint32_t count = doc->GetHeader() != nullptr ? doc->GetHeader()->GetItemCount() : 0;

  if (method == "GetName") {
    call.Set(0, QString::fromStdString(doc->GetTitle()));
  } else if (method == "ApplyDisplayOptions") {
    if (RefuseMultiSegment(call)) return;
    if (!server_.Host().ApplyDisplayOptions(frame, path)) {
      call.result = Fail(automation::kErrDisplayOptions, "Unable to load display options from '" + path + "'");
    }
  } else if (method == "Save") {
    std::int32_t first = call.Int(1);
    std::int32_t last = call.Int(2);
    const std::string failure = "Unable to save to '" + path + "'";
    if (IsMultiSegment(doc)) return;  // nothing saved, and no error
    if (first == -1 && last == -1) {
      if (doc->IsFileBeingWritten()) {
        // The copy is of the file once its writing is done, not of a state
        // between two of its steps.
        call.delayed = true;
        server_.DispatchAgainLater(call.message);
        return;
      }
      std::unique_ptr<TraceFileCopySource> source = doc->OpenCopySource(path);
      if (source == nullptr) {
        call.result = Fail(automation::kErrSave, failure);
        return;
      }
      CopyInBackground(std::move(source), path, call);
      return;
    }
    if (count == 0) {
      // Nothing to save: no range of an empty trace exists.
      call.result = Fail(automation::kErrItemNumber, InvalidNumber(-1));
      return;
    }
    ClampRange(first, last);
    try {
      if (doc->SaveRangeAsNewDocument(path, first, last, last, false, frame->GetViewSettings()) == 0) {
        call.result = Fail(automation::kErrSave, failure);
      }
    } catch (const std::exception& e) {
      call.result = Fail(automation::kErrSave, failure + " (" + std::string(e.what()).substr(0, 255) + ")");
    }
  } else if (method == "Export") {
    if (RefuseMultiSegment(call)) return;
    if (count == 0) {
      call.result = Fail(automation::kErrItemNumber, InvalidNumber(-1));
      return;
    }
    std::int32_t first = call.Int(1);
    std::int32_t last = call.Int(2);
    ClampRange(first, last);
    auto* view = dynamic_cast<CUsbTraceView*>(frame->GetTraceView());
    if (view == nullptr) {
      call.result = Fail(automation::kErrTraceGone, "Invalid trace object");
      return;
    }
    try {
      view->ExportRange(path, MakeItemId(0, static_cast<std::uint32_t>(first)),
                        MakeItemId(0, static_cast<std::uint32_t>(last)));
    } catch (const std::exception& e) {
      call.result = Fail(automation::kErrSave, "Unable to export to '" + path + "' (" + e.what() + ")");
    }
  } else if (method == "Close") {
    server_.Host().CloseLastActivePopup();
    QPointer<QObject> guard(frame);
    doc->SetEmbedded(false);  // closed as the user would, without the question
    server_.ForgetTraceDocument(doc);
    if (guard) server_.Host().CloseFrame(frame);
  } else if (method == "ReportFileInfo") {
    if (RefuseMultiSegment(call)) return;
    std::string text;
    doc->ShowFileInformation(text);
    std::string error;
    if (!platform::WriteFileAtomically(path, text, &error)) {
      call.result = Fail(automation::kErrSave, "Unable to save file information to '" + path + "' (" + error + ")");
    }
  } else if (method == "ReportErrorSummary") {
    if (RefuseMultiSegment(call)) return;
    try {
      doc->WriteErrorReport(path);
    } catch (const std::exception& e) {
      call.result = Fail(automation::kErrSave, "Unable to save error report to '" + path + "' (" +
                                                   std::string(e.what()).substr(0, 255) + ")");
    }
  } else if (method == "ReservedMethod") {
    if (RefuseMultiSegment(call)) return;
    call.result = Fail(automation::kE_NOTIMPL);
  } else if (method == "GetPacket") {
    if (RefuseMultiSegment(call)) return;
    const std::int32_t number = call.Int(0);
    if (number < 0 || static_cast<std::uint32_t>(number) >= count) {
      call.result =
          Fail(automation::kErrItemNumber, InvalidNumber(number));
      return;
    }
    const LevelItemId item = MakeItemId(0, static_cast<std::uint32_t>(number));
    if (packetReader_) {
      packetReader_->LoadRecord(item);
    } else {
      packetReader_ = doc->GetItemReader(item);
    }
    if (auto* packet = dynamic_cast<CUsbPacketEntity*>(packetReader_.get())) {
      QByteArray bytes;
      const std::uint32_t bitCount = PacketBusBits(*packet, bytes);
      call.Set(0, bytes);
      call.Set(1, static_cast<int>(bitCount));
    }
  } else if (method == "GetPacketsCount") {
    if (!IsMultiSegment(doc)) call.Set(0, static_cast<int>(count));
  } else if (method == "GetTriggerPacketNumber") {
    if (!IsMultiSegment(doc)) call.Set(0, static_cast<int>(doc->GetTriggerPacket()));
  } else if (method == "GetErrors") {
    if (RefuseMultiSegment(call)) return;
    std::vector<std::uint32_t> items;
    try {
      if (CErrorIndex* index = doc->GetErrorIndex()) {
        const CGrowableIntBlock& entry = index->FindEntry(static_cast<std::uint32_t>(call.Int(0)), 0);
        for (std::uint32_t i = 0; i < entry.Count(); ++i) items.push_back(static_cast<std::uint32_t>(entry[i]));
      }
    } catch (const std::exception& e) {
      call.result = Fail(automation::kErrErrorIndex, std::string("Unable to get errors (") + e.what() + ")");
      return;
    }
    auto* list = new CTraceErrorList(server_, server_.NewPath("/ErrorList"), *this, std::move(items));
    server_.Add(list);
    call.Set(0, QVariant::fromValue(server_.HandOut(list, call.caller)));
  }
}

void CTraceAutomation::Final() {
  // The document closes with its last automation reference (a dialog the
  // user has open stays; the window of work running under it closes).
  if (document_ != nullptr) {
    server_.Host().CloseLastActivePopup();
    CAnalyzerDoc* doc = document_;
    server_.ForgetTraceDocument(doc);
    if (server_.Host().ActivateFrameOf(doc) != nullptr && !doc->IsGeneratorDocument()) {
      doc->SetEmbedded(false);
      server_.Host().CloseDocument(doc);
    }
  }
  server_.ReleaseInternal(&analyzer_);
}

CTraceErrorList::CTraceErrorList(CAutomationServer& server, QString path, CTraceAutomation& owner,
                                 std::vector<std::uint32_t> items)
    : CAutomationObject(server, std::move(path)), owner_(owner), items_(std::move(items)) {
  server_.AddInternal(&owner_);
}

void CTraceErrorList::Invoke(const QString& method, AutomationCall& call) {
  if (method == "_NewEnum") {
    QList<uint> values;
    for (std::uint32_t item : items_) values << item;
    call.Set(0, QVariant::fromValue(values));
  } else if (method == "Item") {
    const std::int32_t index = call.Int(0);
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) {
      call.result = Fail(automation::kE_INVALIDARG);
      return;
    }
    call.Set(0, static_cast<int>(items_[static_cast<std::size_t>(index)]));
  } else if (method == "Count") {
    call.Set(0, static_cast<int>(items_.size()));
  }
}

void CTraceErrorList::Final() { server_.ReleaseInternal(&owner_); }
