// The ".opt" file: the display options as one archived object of class
// "DisplayOptions". Reading fills a fresh instance that the caller copies
// from only when the whole object was read, so a damaged file changes
// nothing. User-interface thread.
#pragma once

#include "legacy/view/ViewDisplayOptions.h"
#include "platform/core/Archive.h"

namespace legacy {

class DisplayOptions : public ViewDisplayOptions, public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(DisplayOptions)

 public:
  DisplayOptions() = default;
  explicit DisplayOptions(const ViewDisplayOptions& source) { CopyFrom(source); }
  void Serialize(platform::Archive& ar) override;

  // How far the last read came: the values read after the signature, and
  // the EOF values.
  bool bodyRead = false;
  bool eofRead = false;
};

}  // namespace legacy
