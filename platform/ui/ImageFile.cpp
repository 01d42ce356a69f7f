/*
 * Encodes a picture in memory first, then passes the finished bytes to a file replacement.
 */
#include "platform/ui/ImageFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include "platform/core/File.h"

namespace platform {

void SaveImageFile(const QImage& image, const std::string& path, const char* format) {
  // The target is checked before the picture is encoded.
  FileReplacement file(path);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Throwing here skips Commit, so a null image or failed encoding leaves the old file.
  if (image.isNull() || !image.save(&buffer, format)) throw FileException(FileException::genericException, path, 0);
  file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  file.Commit();
}

}  // namespace platform
