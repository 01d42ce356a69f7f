/*
 * Opens the file on construction and closes it on destruction; a failed open leaves open_ false,
 * so nothing is closed.
 */
#include "documents/CSourceFileBase.h"

CSourceFileBase::CSourceFileBase(const std::string& path, unsigned flags) {
  open_ = file_.Open(path, flags, &error_);
}

CSourceFileBase::~CSourceFileBase() {
  if (open_) file_.Close();
}
