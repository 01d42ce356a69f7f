// The generator document of the program: a ".utg" script read into rows
// (CUsbGenFile) that are written, like a recording, into a private
// temporary trace file that the document then holds open, so that the
// trace view, markers and decoders work on a script unchanged. The file is
// created with mkstemp (owner-only) and unlinked as soon as it is open.
// User-interface thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/CUsbTraceFile.h"
#include "generator/CUsbGenFile.h"

// What the document asks of its script editor (a view of the document that
// implements this): the edited text of a file
// (none when the file is not edited), and that a file was saved elsewhere.
class GenEditorLink {
 public:
  virtual ~GenEditorLink() = default;
  virtual std::optional<std::string> EditedText(const std::string& path) = 0;
  virtual void FileSavedAs(const std::string& from, const std::string& to) = 0;
};

class CUsbGenDocument : public CUsbTraceFile {
 public:
  static const char kTempFileErrorText[];

  CUsbGenDocument();
  ~CUsbGenDocument() override;

  bool OnNewDocument() override;
  bool OnOpenDocument(const std::string& path) override;
  // Save: the script editor writes its modified files (the rows' trace is
  // never written over the script). False when a file failed.
  bool OnSaveDocument(const std::string& path) override;
  // Save: refused when an edited file is read-only; an untitled script
  // goes through Save As.
  bool DoFileSave() override;
  // Save As: the script (and, with `withIncludes`, the files it includes)
  // written under `newPath`, each through a temporary file in its target
  // folder that is renamed once all are written; nothing changes on a
  // failure, which is shown. The document then goes by the new paths.
  bool SaveScriptAs(const std::string& newPath, bool withIncludes);
  // Save: read-only edited files of the include tree block it.
  bool CanSave(const std::vector<std::string>& editedFiles);
  std::unique_ptr<CAnalyzerDoc> CreateEmptyDocument() override;
  // A file of the script's include tree changed on disk since it was read.
  bool HasFileChangedOnDisk() override { return model_.IsChangedOnDisk(); }
  // The text the editor shows of a file of the script when it is edited
  // and not saved; none otherwise.
  std::optional<std::string> EditedText(const std::string& path);
  bool IsGeneratorDocument() override { return true; }
  bool CanEditAsText() override { return true; }
  std::string GetFileInfoText() override { return {}; }
  const std::string& GetTraceFileName() override { return scriptPath_; }

  gen::CUsbGenFile& Model() { return model_; }
  const std::string& ScriptPath() const { return scriptPath_; }
  // The script goes by a new path (the editor saved it there).
  void SetScriptPath(const std::string& path);

  // The script file and line (counted from 1) of the statement that made an
  // item (a packet row, or the first packet of a higher item); false when
  // no statement did.
  bool GetScriptLocation(LevelItemId item, std::string& file, int& line);
  // The script's speed code (0 high, 1 full, 2 low): full while the script
  // declares none.
  int GetFileSpeed() const { return model_.Speed() >= 0 ? model_.Speed() : 1; }

  // The active generator: this document, and no other of the set.
  void SetActiveGenerator(const std::vector<CUsbGenDocument*>& sameTemplate);
  bool IsActiveGenerator() const { return active_; }

 private:
  // Loads the script and opens its rows as this document's trace.
  bool BuildRowsFromScript(const std::string& path);
  // After a save: the files' times are taken as they are now (the save is
  // no change made outside) and the window reads the script again.
  void AfterSave();
  bool WriteRowsToTrace(const std::string& tracePath);

  gen::CUsbGenFile model_;
  std::string scriptPath_;
  bool active_ = false;
};
