// The application object of the user interface: runs on QApplication,
// starts the program through InitInstance, keeps the document templates,
// the main window and the recent-file list, and is the last command target
// of the routing. One instance at a time (Current()). User-interface
// thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/CommandTarget.h"
#include "platform/ui/CommandLineInfo.h"
#include "platform/ui/RecentFileList.h"

namespace platform {

class DocTemplate;
class Document;
class MdiFrameWnd;

// Opens of files that run elsewhere (a file read on another thread) and
// show their documents on this thread once done.
class PendingOpens {
 public:
  virtual ~PendingOpens() = default;
  // Ends the open of the path now running elsewhere, if there is one: its
  // document is shown, or its open has failed, when this returns.
  virtual void FinishPendingOpen(const std::string& path) = 0;
  // Every document closes (the program ends): the opens running now show
  // no document; each ends as failed.
  virtual void AbandonPendingOpens() = 0;
};

class Application : public CommandTarget {
 public:
  Application();
  ~Application() override;
  static Application* Current();

  // Makes sure a QApplication exists, keeps the arguments (less the options
  // that Qt takes for itself), runs InitInstance; when it succeeds runs the
  // event loop until the main window closes (or Quit). ExitInstance runs in
  // every case; its result is the exit code (also when InitInstance failed).
  int Run(int argc, char** argv);
  // The start-up and the end of the program, without the event loop (tests
  // call them directly).
  virtual bool InitInstance() { return true; }
  virtual int ExitInstance();
  // Ends Run's event loop with the code (nothing when it does not run).
  void Quit(int code = 0);

  // Arguments after the program name.
  const std::vector<std::string>& Arguments() const { return arguments_; }
  void SetArguments(std::vector<std::string> args) { arguments_ = std::move(args); }
  void ParseCommandLine(CommandLineInfo& info) const { info.Parse(arguments_); }
  // Runs the shell command: nothing, a new document, a file to open, or an
  // unregistration (which ends the program: false).
  virtual bool ProcessShellCommand(CommandLineInfo& info);

  // The application's name (message box captions, profile names).
  const std::string& AppName() const { return appName_; }
  void SetAppName(const std::string& name) { appName_ = name; }

  void AddDocTemplate(DocTemplate* docTemplate);  // the application owns it
  std::vector<DocTemplate*> DocTemplates() const;
  // Opens a file with the best-matching template (an open document of that
  // path is activated and returned; an open of it running elsewhere ends
  // first).
  virtual Document* OpenDocumentFile(const std::string& path);
  // The opens that run elsewhere (null: none); not owned.
  void SetPendingOpens(PendingOpens* opens) { pendingOpens_ = opens; }
  PendingOpens* GetPendingOpens() const { return pendingOpens_; }
  // Ends an open of the path that runs elsewhere (see PendingOpens).
  void FinishPendingOpen(const std::string& path);
  // The template that OpenDocumentFile opens a file of the path with (when
  // no document of it is open); null when none fits.
  DocTemplate* TemplateToOpen(const std::string& path) const;
  // The open document of that path as OpenDocumentFile finds it (any
  // template's), or null.
  Document* OpenDocumentOfPath(const std::string& path) const;
  bool SaveAllModified();
  // Closes every document; opens running elsewhere show none (the program
  // ends).
  void CloseAllDocuments(bool endSession);
  virtual void OnFileNew();  // the first template's new document

  // SIGTERM (or the end of the session) came: the program closes as its
  // close command does, asking nothing. Modal dialogs and message boxes end
  // as cancelled, and boxes shown from now on answer as if cancelled at once.
  bool IsTerminating() const { return terminating_; }
  void Terminate();

  MdiFrameWnd* MainWnd() const { return mainWnd_; }
  void SetMainWnd(MdiFrameWnd* frame) { mainWnd_ = frame; }

  RecentFileList& RecentFiles() { return recent_; }
  // Reads the recent-file list of the given size from the profile.
  void LoadStdProfileSettings(int recentFileCount);
  void SaveStdProfileSettings();
  virtual void AddToRecentFileList(const std::string& path);

 protected:
  // Document unregistration of the "Unregister" switch (nothing here).
  virtual void UnregisterShellFileTypes() {}

 private:
  std::vector<std::string> arguments_;
  std::string appName_;
  std::vector<std::unique_ptr<DocTemplate>> templates_;
  PendingOpens* pendingOpens_ = nullptr;
  MdiFrameWnd* mainWnd_ = nullptr;
  RecentFileList recent_;
  bool recentLoaded_ = false;
  // A close asked for by a signal while InitInstance runs waits for its end:
  // start-up pumps events, and closing then would pull the window and the
  // documents from under it.
  bool startingUp_ = false;
  bool closeRequested_ = false;
  bool terminating_ = false;
  bool running_ = false;  // Run's event loop runs
  Application* previous_;  // current again when this one ends (tests nest them)
};

}  // namespace platform
