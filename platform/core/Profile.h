// The profile store: the stand-in for the program's registry key ("ZEDA" +
// program name). One INI-style UTF-8 file per program under
// $XDG_CONFIG_HOME/ZEDA/<program>/<program>.ini (default ~/.config), written
// atomically (temporary file + rename); machine-wide values in
// machine.ini beside it. Sections and value names as the program gives them;
// binary values are stored as hex. Names of sections and values compare
// without regard to ASCII case, as registry names do. Every change is
// written through at once, so settings survive any exit. Any thread
// (internally locked).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Profile {
 public:
  // The program's per-user profile and its machine-wide one. Both follow
  // InitProgram (Folders.h); the files are read on first use.
  static Profile& User();
  static Profile& Machine();

  explicit Profile(std::string filePath);
  ~Profile();  // flushes unsaved changes

  int GetInt(const std::string& section, const std::string& key, int defaultValue) const;
  void WriteInt(const std::string& section, const std::string& key, int value);
  std::string GetString(const std::string& section, const std::string& key,
                        const std::string& defaultValue = {}) const;
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  std::optional<std::vector<std::uint8_t>> GetBinary(const std::string& section,
                                                     const std::string& key) const;
  void WriteBinary(const std::string& section, const std::string& key,
                   const std::vector<std::uint8_t>& value);
  bool HasValue(const std::string& section, const std::string& key) const;
  std::vector<std::string> GetKeys(const std::string& section) const;       // file order
  std::vector<std::string> GetSections() const;
  void RemoveKey(const std::string& section, const std::string& key);
  void RemoveSection(const std::string& section);  // also "section\..." subsections

  // Writes the file when something changed (atomically); false when it
  // could not be written. Changes are written at once; this retries after
  // a failed write.
  bool Flush();
  // Drops what is in memory and reads the file again.
  void Reload();
  std::string FilePath() const;
  // From now on changes are kept in memory only: the file is read as
  // before, never written. For a developer tool that shows the program's
  // windows without being the program (its windows store their places).
  void KeepChangesInMemory();
  // Moves the profile to another file (flushing this one first); the new
  // file is read on next use. InitProgram uses it for User() and Machine().
  void SetFilePath(const std::string& path);

 private:
  using Section = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;
  void LoadLocked() const;
  bool FlushLocked();
  const std::string* FindLocked(const std::string& section, const std::string& key) const;
  void SetLocked(const std::string& section, const std::string& key, const std::string& value);
  std::string path_;
  mutable std::mutex mutex_;
  mutable bool loaded_ = false;
  bool dirty_ = false;
  bool inMemoryOnly_ = false;
  // section -> ordered (key, value) list
  mutable std::vector<Section> sections_;
};

}  // namespace platform
