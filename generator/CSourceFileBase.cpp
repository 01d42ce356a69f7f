/*
 * Opens a file for reading; the destructor closes it only if that succeeded.
 */
#include "generator/CSourceFileBase.h"

CSourceFileBase::CSourceFileBase(const std::string& path) {
  open_ = file_.Open(path, platform::File::modeRead, &error_);
}

CSourceFileBase::~CSourceFileBase() {
  if (open_) file_.Close();
}
