// The recording-options object: reads, writes and changes the program's
// current recording options.
#include "automation/AutomationHost.h"
#include "automation/AutomationObjects.h"
#include "automation/CAutomationServer.h"
#include "device/CCoreRecOptions.h"
#include "platform/core/File.h"

using automation::Fail;

CRecOptionsAutomation::CRecOptionsAutomation(CAutomationServer& server, QString path, CAnalyzerAutomation& analyzer)
    : CAutomationObject(server, std::move(path)), analyzer_(analyzer) {
  // The object holds an internal reference on the analyzer, so analyzer_ stays valid until Final
  // gives that reference back.
  server_.AddInternal(&analyzer_);
}

void CRecOptionsAutomation::Final() { server_.ReleaseInternal(&analyzer_); }

// Failures are left in call.result. The setters write straight into the host's current options,
// and a method name that matches no branch changes nothing and reports no error.
void CRecOptionsAutomation::Invoke(const QString& method, AutomationCall& call) {
  CCoreRecOptions* options = server_.Host().CurrentRecordingOptions();
  if (options == nullptr) {
    call.result = Fail(automation::kE_FAIL);
    return;
  }
  // Argument 0 is read both as number and as text before the method is known; each branch uses the
  // reading that fits it.
  const std::int32_t value = call.Int(0);
  const std::string path = call.Text(0).toStdString();
  if (method == "Load") {
    // Read into a copy first: a file that fails changes nothing.
    std::unique_ptr<CCoreRecOptions> copy = options->Clone();
    // The live options load only after the trial load into the copy succeeded; a failure of either
    // gives the same error.
    if (!copy->LoadFile(path) || !options->LoadFile(path)) {
      call.result = Fail(automation::kErrOpenFile, "Unable to load recording options from '" + path + "'");
    }
  } else if (method == "Save") {
    // Written whole into a temporary file that replaces the old one.
    std::vector<std::uint8_t> bytes;
    // When serializing fails, the write is skipped and an existing file stays as it was.
    const bool saved =
        options->SaveToMemory(bytes) && platform::WriteFileAtomically(path, std::string(bytes.begin(), bytes.end()));
    if (!saved) call.result = Fail(automation::kErrOpenFile, "Unable to save recording options to '" + path + "'");
  } else if (method == "Reset") {
    // Without defaults from the host the current options stay unchanged.
    if (std::unique_ptr<CCoreRecOptions> defaults = server_.Host().DefaultRecordingOptions()) options->CopyFrom(*defaults);
  } else if (method == "SetMode") {
    if (value < 0 || value > 2) {
      call.result = Fail(automation::kE_INVALIDARG);
      return;
    }
    options->SetMode(value);
  } else if (method == "SetBufferSize") {
    options->SetBufferSizeBytes(static_cast<double>(static_cast<std::int64_t>(value)));
  } else if (method == "SetTriggerPosition") {
    // Narrowed to 16 bits before the range check: 65586 becomes 50 and passes, while -1 stays -1
    // and is refused. A missing argument reads as 0.
    const std::int32_t percent = static_cast<std::int16_t>(call.message.arguments().value(0).toInt());
    if (percent < 0 || percent > 100) {
      call.result = Fail(automation::kE_INVALIDARG);
      return;
    }
    options->Set(CCoreRecOptions::kPostTrigger, percent);
  } else if (method == "SetBeepOnTrigger") {
    options->Set(CCoreRecOptions::kBeep, value);
  } else if (method == "SetTruncation") {
    // Setting a length, even 0, also sets kTruncation to 1.
    options->Set(CCoreRecOptions::kTruncation, 1);
    options->Set(CCoreRecOptions::kTruncationLength, value);
  } else if (method == "SetAutoMerge") {
    options->Set(CCoreRecOptions::kAutoMerge, value);
  } else if (method == "SetSaveExternalSignals") {
    options->Set(CCoreRecOptions::kSaveExternal, value);
  } else if (method == "SetTracePath") {
    // The field holds 255 bytes and the terminator.
    if (path.size() > 255) {
      // The limit counts UTF-8 bytes, not characters: 127 two-byte letters (254 bytes) fit, 128
      // (256 bytes) are refused.
      call.result = Fail(automation::kE_INVALIDARG);
      return;
    }
    options->SetPathField(path);
  } else if (method == "SetFilterOut") {
    options->Set(CCoreRecOptions::kFilterPolarity, value);
  }
}
