// What the application gives the display options (installed for the
// application's life): the master view-flags allocator that every new
// display-options object copies, the registry of header kinds (this
// program's rows carry no header fields: the registry holds no kind), and
// the check of a shown-level set, which asks the application to admit the
// levels for the document (the active trace window's when none is named).
// User-interface thread.
#pragma once

#include <memory>
#include <vector>

#include "displayoptions/CViewFlagsAllocator.h"
#include "displayoptions/DisplayOptionsServices.h"

class CAnalyzerApp;

class AppDisplayOptionsServices : public DisplayOptionsServices {
 public:
  explicit AppDisplayOptionsServices(CAnalyzerApp& app);

  std::uint32_t CheckLevelSet(std::uint32_t levels, const platform::Document* document) const override;
  const CViewFlagsAllocator* GetMasterViewFlags() const override { return &master_; }
  const std::vector<HeaderKindRecord>* GetHeaderKinds() const override { return &headerKinds_; }

 private:
  CAnalyzerApp& app_;
  CViewFlagsAllocator master_;
  std::vector<HeaderKindRecord> headerKinds_;
};
