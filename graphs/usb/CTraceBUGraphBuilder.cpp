/*
 * Keeps the display options that a trace graph builder owns and carries them through storing,
 * loading and copying. The hiding rules inside those options also collect state during a walk,
 * which ResetState clears so that the next computation starts afresh.
 */
#include "graphs/usb/CTraceBUGraphBuilder.h"

#include "displayoptions/CDisplayOptions.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"

PLATFORM_IMPLEMENT_SERIAL_ABSTRACT(CTraceBUGraphBuilder, &CBUGraphBuilder::kSerialClass, 1)

CTraceBUGraphBuilder::CTraceBUGraphBuilder() = default;
CTraceBUGraphBuilder::~CTraceBUGraphBuilder() = default;

void CTraceBUGraphBuilder::Serialize(platform::Archive& ar) {
  CBUGraphBuilder::Serialize(ar);
  if (ar.IsStoring()) {
    ar.WriteObject(options_.get());
  } else {
    // Only USB display options are created from a stored layout.
    options_.reset(ar.ReadObjectAs<CUsbDisplayOptions>());
  }
}

// Options are copied, not shared. A source without options clears the ones held here, while a
// source of another builder type leaves them alone.
void CTraceBUGraphBuilder::CopyFrom(const CBUGraphBuilder& other) {
  CBUGraphBuilder::CopyFrom(other);
  if (const auto* trace = dynamic_cast<const CTraceBUGraphBuilder*>(&other)) {
    if (trace->options_) SetDisplayOptions(*trace->options_);
    else options_.reset();
  }
}

// The copy is made through the serial class so that it keeps the type of the source, with USB
// options as the fallback. It is finished before options_ is replaced, so passing the builder's
// own options works.
void CTraceBUGraphBuilder::SetDisplayOptions(const CDisplayOptions& options) {
  const platform::SerialClass* cls = options.GetSerialClass();
  std::unique_ptr<CDisplayOptions> copy(cls != nullptr && cls->create != nullptr
                                            ? static_cast<CDisplayOptions*>(cls->create())
                                            : new CUsbDisplayOptions());
  copy->CopyFrom(options);
  options_ = std::move(copy);
}

std::int64_t CTraceBUGraphBuilder::GetCapacity(CAnalyzerDoc& doc) const {
  const TraceFileHeader* header = doc.GetHeader();
  return header != nullptr ? static_cast<std::int64_t>(header->GetItemCount()) : 0;
}

void CTraceBUGraphBuilder::ResetState() {
  // What the last walk left in the rules (the criteria themselves stay).
  CSearchOptions* criteria = options_ ? options_->GetHidingCriteria() : nullptr;
  if (criteria == nullptr) return;
  criteria->DecidingThing = nullptr;
  criteria->LastMatch = {};
  criteria->FirstMatch = {};
}
