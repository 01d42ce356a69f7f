// The "Trace information" window of a trace file: the page that shows the
// long description of the trace's header in its static text 201. User-
// interface thread.
#pragma once

#include <string>

#include "platform/ui/Dialog.h"

namespace zedashell {

class CTraceInfoPage : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 107, kDescription = 201;
  explicit CTraceInfoPage(const std::string& description, QWidget* parent = nullptr);
  bool OnInitDialog() override;

 private:
  std::string description_;
};

}  // namespace zedashell
