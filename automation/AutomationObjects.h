// The automation objects: the analyzer object (creatable), the trace object
// (one per open trace document), the recording-options object and the
// error list of a trace. Each lives at its own object path of the server
// and runs its methods in the common call frame. User-interface thread.
#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDBusMessage>
#include <QString>
#include <QVariantList>

#include "automation/AutomationResult.h"
#include "automation/CAutomationListener.h"

class CAnalyzerDoc;
class CAutomationServer;
class CChildFrame;
class CTraceEntity;
struct TraceFileCopySource;
class QObject;

namespace platform {
class Document;
class File;
}

// One call of a method: its arguments, the caller and what it answers.
struct AutomationCall {
  QDBusMessage message;
  QString caller;           // unique bus name
  QVariantList outputs;     // unwritten outputs read 0
  automation::AutoResult result;
  bool delayed = false;     // the reply is sent later
  void Set(std::size_t index, const QVariant& value);
  std::int32_t Int(int index) const;
  QString Text(int index) const;
};

class CAutomationObject {
 public:
  CAutomationObject(CAutomationServer& server, QString path);
  virtual ~CAutomationObject() = default;
  const QString& Path() const { return path_; }
  // The object's own interface and its methods.
  virtual QString Interface() const = 0;
  virtual void Invoke(const QString& method, AutomationCall& call) = 0;
  // The last reference went: the object's own release work.
  virtual void Final() {}

  std::map<QString, int> clientRefs;
  int internalRefs = 0;
  // The path its events come from (an own analyzer's is "/Analyzer").
  QString eventPath;
  int RefCount() const;

 protected:
  CAutomationServer& server_;
  QString path_;
};

class CAnalyzerAutomation : public CAutomationObject, public CAutomationListener {
 public:
  CAnalyzerAutomation(CAutomationServer& server, QString path);
  ~CAnalyzerAutomation() override;
  QString Interface() const override { return "ZEDA.IAnalyzer"; }
  void Invoke(const QString& method, AutomationCall& call) override;
  void Final() override;

  // Event connections: the subscribers' bus names in list order (a free
  // place is taken first); the cookie is the place + 1.
  std::uint32_t Advise(const QString& client);
  bool Unadvise(std::uint32_t cookie, const QString& client);
  std::vector<std::uint32_t> Connections() const;
  void DropSubscriber(const QString& client);

  // CAutomationListener
  void OnRecordingFinished(platform::Document* document) override;
  void OnDocumentClosing(const std::string&) override {}
  void ReportStatus(std::int16_t subsystem, std::int16_t state, std::int32_t percent) override;
  void OnStatusText(const std::string&) override {}

  // A waiting MakeRecording ends (document, or none when the program quits).
  void FinishMakeRecording(const QDBusMessage& call, platform::Document* document, bool quitting);
  bool IsWaiting() const { return waiting_; }
  // The generator document held between StartGeneration calls.
  platform::Document* HeldGeneratorDocument() const { return genDocument_; }

 private:
  automation::AutoResult GetVersion(std::int32_t type, AutomationCall& call);
  automation::AutoResult GetSerialNumber(AutomationCall& call);
  automation::AutoResult OpenFile(const std::string& path, AutomationCall& call);
  automation::AutoResult StartGeneration(const std::string& path, std::int32_t mode, std::int32_t loops);
  automation::AutoResult StopGeneration();
  automation::AutoResult StartRecording(const std::string& path);
  automation::AutoResult StopRecording(std::int32_t abort);
  automation::AutoResult MakeRecording(const std::string& path, AutomationCall& call);
  automation::AutoResult LoadDisplayOptions(const std::string& path);
  automation::AutoResult GetRecordingOptions(AutomationCall& call);
  // The end of OpenFile once the host opened the file (document null when
  // it could not).
  automation::AutoResult FinishOpenFile(const std::string& path, platform::Document* before,
                                        platform::Document* document, AutomationCall& call);
  // Hands out the document's trace object to the caller.
  automation::AutoResult HandOutTrace(platform::Document* document, AutomationCall& call);
  // Closes (unless modified) and forgets the held generator document.
  void DropGeneratorDocument();
  void FireTraceCreated(platform::Document* document);
  void GiveBackRequest();

  std::vector<std::optional<QString>> connections_;
  std::map<std::int16_t, std::pair<std::int16_t, std::int32_t>> statusMemory_;
  platform::Document* recordedDocument_ = nullptr;
  bool waiting_ = false;
  bool requestPending_ = false;
  platform::Document* genDocument_ = nullptr;
  // The held document was opened by StartGeneration, not found open (the
  // user's window, or one a client opened): only such a one is closed when
  // a generation fails to start.
  bool genDocumentOpenedHere_ = false;
  bool reloadGenerator_ = false;
};

class CTraceAutomation : public CAutomationObject {
 public:
  CTraceAutomation(CAutomationServer& server, QString path, CAnalyzerDoc* document, CAnalyzerAutomation& analyzer);
  ~CTraceAutomation() override;
  QString Interface() const override { return "ZEDA.ITrace"; }
  void Invoke(const QString& method, AutomationCall& call) override;
  void Final() override;
  CAnalyzerDoc* Document() const { return document_; }
  // The document closed: the object stands for none from now on.
  void DocumentGone();
  // Watches the frames that show the document: when the last one goes,
  // the document counts as gone.
  void WatchFrames();

 private:
  // The frame search: the frame of the document, activated; null (and the
  // error set) when the document is gone.
  CChildFrame* FindFrame(AutomationCall& call);
  bool RefuseMultiSegment(AutomationCall& call);
  void ClampRange(std::int32_t& first, std::int32_t& last) const;
  // Save's copy of the whole file: on a thread of its own, answering the
  // call when it is done.
  void CopyInBackground(std::unique_ptr<TraceFileCopySource> source, const std::string& path, AutomationCall& call);

  CAnalyzerDoc* document_;
  CAnalyzerAutomation& analyzer_;
  std::vector<QObject*> watched_;
  // The packet reader of GetPacket, kept from call to call while the
  // document is open (a client reads packet after packet).
  std::unique_ptr<CTraceEntity> packetReader_;
  // The copies of Save that run (waited for when the object goes).
  std::vector<std::future<void>> copies_;
};

class CTraceErrorList : public CAutomationObject {
 public:
  CTraceErrorList(CAutomationServer& server, QString path, CTraceAutomation& owner, std::vector<std::uint32_t> items);
  QString Interface() const override { return "ZEDA.ITraceErrorList"; }
  void Invoke(const QString& method, AutomationCall& call) override;
  void Final() override;

 private:
  CTraceAutomation& owner_;
  std::vector<std::uint32_t> items_;
};

class CRecOptionsAutomation : public CAutomationObject {
 public:
  CRecOptionsAutomation(CAutomationServer& server, QString path, CAnalyzerAutomation& analyzer);
  QString Interface() const override { return "ZEDA.IRecOptions"; }
  void Invoke(const QString& method, AutomationCall& call) override;
  void Final() override;

 private:
  CAnalyzerAutomation& analyzer_;
};
