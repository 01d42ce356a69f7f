// Pictures saved as files (PNG and the other formats Qt writes): the image
// is encoded in memory and written whole through FileReplacement, so that a
// failed save keeps the old file. Any thread.
#pragma once

#include <string>

class QImage;

namespace platform {

// Writes image to path in format ("PNG", ...). Throws FileException naming
// path when the target is refused, the image cannot be encoded or the file
// cannot be written; the old file then stays as it was.
void SaveImageFile(const QImage& image, const std::string& path, const char* format = "PNG");

}  // namespace platform
