/*
 * Accepts a path only when it names a readable file, not a folder, before the base class opens it.
 */
#include "app/StandInDocuments_p.h"

#include <QFileInfo>

#include "platform/ui/QtSupport.h"

namespace {
bool Readable(const std::string& path) {
  const QFileInfo info(platform::ToQString(path));
  return info.isFile() && info.isReadable();
}
}  // namespace

bool GeneratorDocumentStandIn::OnOpenDocument(const std::string& path) {
  return Readable(path) && Document::OnOpenDocument(path);
}
