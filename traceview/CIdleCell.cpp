#include "traceview/CIdleCell.h"

#include <algorithm>
#include <cstdio>

#include "displayoptions/CDisplayOptions.h"
#include "trace/CBusTimeStamp.h"
#include "trace/CLevelDescriptor.h"
#include "traceview/CTraceLine.h"

namespace {
constexpr double kNegativeLimit = -2.220446e-16;
constexpr double kResolution = 83.333;  // ns: the uncertainty of an idle time
constexpr double kHour = 3.6e12;        // ns
}  // namespace

CIdleCell::CIdleCell(CTraceLine* row, double nextStart, double duration, double bitTime, const std::string& unitName,
                     const std::string& caption, const std::string& descriptionOverride, bool forceTime)
    : CCell(row, CellKind::kIdle, CellKind::kChannelValue) {
  idle_ = nextStart - duration;
  if (idle_ < kNegativeLimit) {
    warning_ = true;
    if (nextStart > 0 && idle_ > -kResolution) idle_ = 0.0;
  }
  captionText_ = caption.empty() ? "Idle" : caption;
  CDisplayOptions* options = GetDisplayOptions();
  const int mode = options != nullptr ? options->GetIdleTimeMode() : 1;
  char text[256];
  if (mode == 1 || forceTime) {
    const int level = row != nullptr ? row->GetLevel() : 0;
    std::snprintf(text, sizeof text, "Idle Time between this %s and the next one (+/- %1.0f nSec)",
                  level < kLevelCount ? GetActiveLevelDescriptor().shortNames[level].c_str() : "", kResolution);
    captionDescription_ = text;
    CBusTimeStamp time;
    time.SetTime(static_cast<std::int64_t>(idle_ * 100.0));
    valueText_ = time.FormatTime();
  } else if (mode == 2) {
    const double t = std::max(bitTime > 0 ? kResolution / bitTime : 1.0, 1.0);
    std::snprintf(text, sizeof text, "Idle Time in %s Times (+/- %1.0f %ss)", unitName.c_str(), t, unitName.c_str());
    captionDescription_ = text;
    std::snprintf(text, sizeof text, "%1.0f", bitTime > 0 ? idle_ / bitTime : 0.0);
    valueText_ = text;
  }
  if (idle_ > kHour) {
    warning_ = true;
    captionDescription_ = "Idle time calculated as more than an hour.";
    valueText_ = "Overflow";
  }
  if (warning_) captionDescription_ += "\nIdle time value may be out of acceptable range";
  if (!descriptionOverride.empty()) captionDescription_ = descriptionOverride;
}
