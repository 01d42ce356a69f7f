/*
 * Looks up a scaled step value for a length and can shift the values along the steps until the
 * result fits a range. Thresholds never shift, and the saved copy gives each fit the same starting
 * point.
 */
#include "displayoptions/CStepFunction.h"

#include "displayoptions/OptText_p.h"

PLATFORM_IMPLEMENT_SERIAL(CStepFunction, nullptr, 1)

CStepFunction::CStepFunction(int count, const std::int32_t* thresholds, const std::int32_t* values) {
  if (count > 0) {
    Thresholds.assign(thresholds, thresholds + count);
    Values.assign(values, values + count);
  }
  SavedThresholds = Thresholds;
  SavedValues = Values;
}

const CStepFunction& CStepFunction::Standard() {
  static const std::int32_t kThresholds[] = {-1, 0, 48, 420, 628, 900, 1348, 2180, 3076};
  static const std::int32_t kValues[] = {8, 16, 32, 48, 64, 96, 128, 192, 256};
  static const CStepFunction standard(9, kThresholds, kValues);
  return standard;
}

int CStepFunction::StepIndex(std::int64_t length, double scale) const {
  // Searches from the top with a strict comparison. In the standard table at scale 1, 500 gives
  // step 3 and value 48, while exactly 420 gives step 2 and 32.
  for (int i = Count() - 1; i >= 0; --i)
    if (static_cast<double>(length) > Thresholds[i] * scale) return i;
  return 0;
}

double CStepFunction::ValueAt(std::int64_t length, double scale) const {
  if (Values.empty()) return 0;
  return Values[StepIndex(length, scale)] * scale;
}

void CStepFunction::FitToRange(std::int64_t length, double minimum, double maximum, double scale) {
  Values = SavedValues;
  const int count = Count();
  if (count == 0 || static_cast<int>(SavedValues.size()) != count) return;
  if (ValueAt(length, scale) < minimum) {
    const int step = StepIndex(length, scale);
    for (int s = 1; s < count - step; ++s) {
      // Each pass takes values from s steps higher, capped at the last. For length 500 and minimum
      // 100, 48 becomes 64, 96, then 128.
      for (int j = 0; j < count; ++j) Values[j] = SavedValues[j + s < count ? j + s : count - 1];
      if (ValueAt(length, scale) >= minimum) break;
    }
    return;
  }
  // Shifts the other way, so a maximum of 20 turns 48 into 32, then 16.
  for (int s = 1; ValueAt(length, scale) > maximum && s <= StepIndex(length, scale); ++s)
    for (int j = 0; j < count; ++j) Values[j] = j > s ? SavedValues[j - s] : SavedValues[0];
}

void CStepFunction::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<std::uint32_t>(Thresholds.size());
    for (std::size_t i = 0; i < Thresholds.size(); ++i) ar << Thresholds[i] << Values[i];
    return;
  }
  const std::uint32_t count = ar.ReadCount(opttext::kMaxEntries);
  Thresholds.assign(count, 0);
  Values.assign(count, 0);
  for (std::uint32_t i = 0; i < count; ++i) ar >> Thresholds[i] >> Values[i];
  // The loaded table becomes the new base for FitToRange.
  SavedThresholds = Thresholds;
  SavedValues = Values;
}
