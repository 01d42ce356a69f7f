/*
 * Stores and loads the face name, bold and italic as one sequence, whose order the two branches of
 * Serialize must keep alike.
 */
#include "displayoptions/CFontDescription.h"

#include "displayoptions/OptText_p.h"

PLATFORM_IMPLEMENT_SERIAL(CFontDescription, nullptr, 1)

void CFontDescription::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    opttext::Store(ar, FaceName);
    ar << Bold << Italic;
  } else {
    FaceName = opttext::Load(ar);
    ar >> Bold >> Italic;
  }
}

void CFontDescription::CopyFrom(const CFontDescription& other) {
  FaceName = other.FaceName;
  Bold = other.Bold;
  Italic = other.Italic;
}
