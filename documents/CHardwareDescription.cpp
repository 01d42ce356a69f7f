#include "documents/CHardwareDescription.h"

#include "documents/SectionStream.h"
#include "platform/core/File.h"

void CHardwareDescription::Read(platform::File& file, std::uint32_t length) {
  SectionReader in(file, file.GetPosition() + length);
  bytes_.resize(length);
  if (length) in.Bytes(bytes_.data(), length);
}

void CHardwareDescription::Write(platform::File& file) const {
  SectionWriter out(file);
  out.U16(kind_);
  out.Bytes(bytes_.data(), bytes_.size());
  out.Flush();
}
