// What trace documents ask of the program around them beyond the
// application object: the main frame's message target (job notifications),
// its display options (navigator colours) and search options (cleared when
// their levels are reset), and the answer to the file version update
// question. The main frame installs its own; without one (tools, tests) the
// defaults answer. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "trace/LevelItemId.h"

class CAnalyzerDoc;
class CDisplayOptions;
namespace platform {
class MessageTarget;
}

class DocumentServices {
 public:
  virtual ~DocumentServices() = default;
  // Where job-slot notifications (0x8068) go; null: nowhere.
  virtual platform::MessageTarget* GetMainFrameTarget() { return nullptr; }
  virtual const CDisplayOptions* GetMainFrameDisplayOptions() { return nullptr; }
  // Clears the main frame's search criteria when their level mask
  // intersects the levels.
  virtual void ClearSearchOptionsOfLevels(LevelMask levels) {}
  // Whether an older file may be rewritten in the current format: 1 no,
  // 2 yes.
  virtual int AskFileVersionUpdate(CAnalyzerDoc& document) { return 1; }
  // The markers of the document changed (user-interface thread): the
  // graphs of its active trace window recompute and repaint their areas.
  virtual void MarkersChanged(CAnalyzerDoc& document) {}
  // A generator script was saved: the generation downloads it again at its
  // next start (and stops a running one at its next poll).
  virtual void GeneratorScriptSaved() {}
};

// Installs the program's services (null: the defaults again).
void SetDocumentServices(DocumentServices* services);
DocumentServices& GetDocumentServices();

// The application facts a document writes into file headers: from the
// application object when one is installed, else the build's own.
std::uint16_t DocProgramVersion();
std::uint32_t DocProgramBuild();
int DocProductType();
// The product name written at header offsets 34 and 679.
std::string DocProductName();
// The product code at header byte 74 (edition A 11; edition B 10, its
// card-bus variants 13 and 14).
std::uint8_t DocProductCode();
