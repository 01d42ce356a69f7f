// The base of readers that take their input from one file (the reader of
// the older program's trace files): opens the file for reading when
// constructed, keeps the file exception of the attempt, and answers its
// query operations with whether the file is open until a derived reader
// overrides them.
#pragma once

#include <string>

#include "platform/core/File.h"

class CSourceFileBase {
 public:
  // flags: the open mode; reading with the default sharing unless a reader
  // asks for another.
  explicit CSourceFileBase(const std::string& path, unsigned flags = platform::File::modeRead);
  virtual ~CSourceFileBase();
  CSourceFileBase(const CSourceFileBase&) = delete;
  CSourceFileBase& operator=(const CSourceFileBase&) = delete;

  // The query operations; derived readers give them their format's steps.
  virtual int GetFormat() { return 0; }
  virtual int CheckFormat(int value) { return IsFileOpen(); }
  virtual int ReadHeader() { return IsFileOpen(); }
  virtual int ReadDirectory() { return IsFileOpen(); }
  virtual int ReadSection(int value) { return IsFileOpen(); }
  virtual int ReadRecords(int value) { return IsFileOpen(); }
  virtual int ReadMarkers(int value) { return IsFileOpen(); }
  virtual int ReadOptions(int value) { return IsFileOpen(); }
  virtual int ReadExtra(int value) { return IsFileOpen(); }
  virtual int IsOpen() { return open_ ? 1 : 0; }

  const platform::FileException& OpenError() const { return error_; }

 protected:
  int IsFileOpen() const { return file_.IsOpen() ? 1 : 0; }

  platform::File file_;
  platform::FileException error_;
  bool open_ = false;
};
