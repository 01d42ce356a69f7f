// What the fuzz targets share: a private folder on a memory file system for
// the program's settings (so that no run touches the developer's) and for
// the few files a target needs, removed when the fuzzer ends however it
// ends; and the trace header's signature made again with the program's key
// pair after a mutation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzzsupport {

// Makes the private folder and points the settings, data and runtime
// folders into it; call once from LLVMFuzzerInitialize, before any thread
// starts.
void Initialize();
// A path in the private folder.
std::string PathOf(const std::string& name);
// Writes bytes to a path (replacing what is there).
void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size);
// Whether the file at path holds exactly these bytes.
bool FileHolds(const std::string& path, const std::uint8_t* data, std::size_t size);
// Signs the header (the first 1024 bytes) again into the signature block
// that the header names, when the block lies within the bytes; the readers
// behind the signature check then see the mutated header.
void ResignHeader(std::vector<std::uint8_t>& bytes);

}  // namespace fuzzsupport
