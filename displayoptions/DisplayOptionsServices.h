// What the display options need of the application: the names and sets of
// the trace levels (from the active level descriptor), the master view-flags
// allocator, the registry of header kinds and the check of a shown-level set.
// The application installs its own at start-up; until then a stand-in
// answers from the level descriptor, with no registry and no check. Read on
// the user-interface thread and by the level-model threads (names only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CViewFlagsAllocator;
namespace platform {
class Document;
}

// One header kind of the registry: its default fields and layout signature.
struct HeaderFieldEntry {
  std::int32_t fieldId = 0;
  std::int32_t state = 1;  // 3 hidden, any other value shown
  std::int32_t order = 0;  // display position
};

struct HeaderKindRecord {
  std::int32_t kind = 0;
  std::string name;
  std::vector<HeaderFieldEntry> defaults;
  std::uint32_t signature = 0;
};

class DisplayOptionsServices {
 public:
  virtual ~DisplayOptionsServices() = default;

  // Names of levels 0 to 29 (the level descriptor's).
  virtual std::string GetLevelName(int level) const;
  // The base levels ({0} in the USB program) and every level a trace can
  // have (the base levels with all levels built from them).
  virtual std::uint32_t GetBaseLevels() const;
  virtual std::uint32_t GetDefinedLevels() const;
  // The application's check of a shown-level set for a document (or, with
  // none, for the main frame's active trace document); none: unchanged.
  virtual std::uint32_t CheckLevelSet(std::uint32_t levels, const platform::Document* document) const { return levels; }
  // The master view-flags allocator the options copy; null: a default one.
  virtual const CViewFlagsAllocator* GetMasterViewFlags() const { return nullptr; }
  // The registry of header kinds, indexed from 0; null when there is none.
  virtual const std::vector<HeaderKindRecord>* GetHeaderKinds() const { return nullptr; }

  // The level whose long name is byte-exact `name` (first of the 30), or -1.
  int FindLevelByName(const std::string& name) const;
};

// Installs the application's services (null: the stand-in again).
void SetDisplayOptionsServices(DisplayOptionsServices* services);
DisplayOptionsServices& GetDisplayOptionsServices();
