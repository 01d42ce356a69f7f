/*
 * Lets other programs drive the main frame over D-Bus through one virtual object. handleMessage
 * checks the sender's user id, answers introspection and ping itself, counts the sender as a
 * client and then either dispatches the call or queues it while a progress window is pumping.
 * Dispatch finds the method's id in kMethods, which also feeds introspect, runs the matching case
 * on the active child or the frame, and sends either one typed reply or one error. When the last
 * counted client leaves the bus, lastReleased is called.
 */
#include "legacy/dravo/DravoAutomation.h"

#include <filesystem>
#include <fstream>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "device/DravoUSB.h"
#include "device/DriverTransport.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/ControlWord.h"
#include "legacy/DravoImageDownload.h"
#include "legacy/DravoRecorder.h"
#include "legacy/DravoTraffic.h"
#include "documents/RecordingOptions.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/CProgressDlg.h"
#include "legacy/view/CScrutanelView.h"
#include "platform/core/Archive.h"
#include "platform/core/File.h"
#include "platform/ui/CommonDialogs.h"

namespace legacy {

namespace {

// The methods in dispatch order (dispatch id = position + 1): name, in
// signature, out signature.
struct Method {
  // Each letter of a signature is one D-Bus type and so one argument; an empty out signature means
  // the method returns nothing.
  const char* name;
  const char* in;
  const char* out;
};
// The order is part of the interface: the position gives the id that the switch in Dispatch tests,
// so StartRecording at index 3 is case 4. An entry put in the middle would shift every later id
// away from its case. The loops in introspect and Dispatch count to 31 as well and must change
// with the table.
constexpr Method kMethods[31] = {
    {"OpenFile", "s", "b"},
    {"LoadDisplayOptions", "s", ""},
    {"LoadRecordingOptions", "s", "b"},
    {"StartRecording", "", "n"},
    {"StopRecording", "n", "n"},
    {"SwitchToNextView", "", ""},
    {"GetRecordingState", "", "n"},
    {"GetGenerationState", "", "n"},
    {"StartStopGenerateSingleMode", "", "n"},
    {"StartStopGenerateRepeateMode", "", "n"},
    {"CloseCurrentView", "", "b"},
    {"RenameCurrentView", "s", "b"},
    {"UnplugPlug", "", "n"},
    {"ResetAnalyzer", "", "b"},
    {"ReportFinfo", "s", "b"},
    {"ReportError", "s", "b"},
    {"PowerRefresh", "", "b"},
    {"HostConnectionAttach", "", "b"},
    {"HostConnectionDetach", "", "b"},
    {"GetConnectionStatus", "", "n"},
    {"DeviceConnectionAttach", "", "b"},
    {"DeviceConnectionDetach", "", "b"},
    {"CheckPullupPlus", "b", "b"},
    {"CheckPullupMinus", "b", "b"},
    {"DevicePowerOn", "", "b"},
    {"DevicePowerOff", "", "b"},
    {"GetDevicePowerStatus", "", "b"},
    {"Defaults", "", "b"},
    {"ReportTrafficSummary", "iis", "n"},
    {"ExportUsbToUtg", "iisiiii", "n"},
    {"GetCurrentRecordingAddress", "", "i"},
};

// Seven names are enough for the longest in signature, "iisiiii"; a method with more arguments
// needs more names here, since introspect indexes this array by argument position.
const char* const kArgNames[] = {"a", "b", "c", "d", "e", "f", "g"};

// A failure the caller learns as a D-Bus error with the system's text.
struct CallError {
  QString name;
  QString text;
};

// Writes a report text with CR LF line ends, in one write.
void WriteText(const std::string& path, const std::string& text) {
  std::string crlf;
  crlf.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a bare LF gets a CR, so line ends that are already CR LF are not doubled: "a\nb\r\nc"
    // becomes "a\r\nb\r\nc".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) crlf += '\r';
    crlf += text[i];
  }
  platform::ReplaceFileAtomically(path, crlf.data(), crlf.size());
}

// Saves the trace under a new name, which it then carries (file name and
// title). No name, or a ".txg" one, asks the user for the name.
bool RenameDocument(CChildFrame& child, std::string path) {
  // The child must have a document; Dispatch checks this, and that there is a view, before it
  // calls here.
  CScrutanelDoc& doc = *child.Document();
  const std::string extension = platform::FileExtension(path);
  // The extension is compared without regard to case, so ".TXG" leads to the dialog too. The
  // automation caller gets no reply until the user has answered it.
  if (path.empty() || QString::fromStdString(extension).compare(".txg", Qt::CaseInsensitive) == 0) {
    platform::FileDialogRequest request;
    request.open = false;
    request.filter = "USB Dravo Trace Files (*.usb)|*.usb|";
    request.defaultExtension = "usb";
    // Only the file name of the current path is offered, without its folder.
    request.fileName = std::filesystem::path(doc.GetPathName()).filename().string();
    const auto chosen = platform::RunFileDialog(request);
    // Cancelling leaves the trace and its title as they were, and the caller gets false.
    if (chosen.empty()) return false;
    path = chosen.front();
  }
  // The title is refreshed only after a successful save, so a failed one does not touch it.
  if (!doc.OnSaveDocument(path)) return false;
  child.OnUpdateFrameTitle();
  return true;
}

}  // namespace

DravoAutomation::DravoAutomation(CMainFrame& frame, QDBusConnection connection, QObject* parent)
    : QDBusVirtualObject(parent), frame_(frame), connection_(std::move(connection)) {
  // The policy is read once, here; handleMessage applies this copy to every method call.
  policy_ = CallerPolicy::FromSettings();
  watcher_ = new QDBusServiceWatcher(this);
  watcher_->setConnection(connection_);
  // Watching for names that leave the bus is how a client that ends without a word still gives up
  // its reference.
  watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& name) {
    watcher_->removeWatchedService(name);
    DropClient(name);
  });
}

DravoAutomation::~DravoAutomation() {
  if (connection_.isConnected()) {
    connection_.unregisterObject(kDravoObjectPath);
    connection_.unregisterService(kDravoServiceName);
  }
}

// Registers the object before the service name, so that a client that sees the name appear already
// finds the object behind it. On failure it returns false and, if error is not null, stores the
// reason there.
bool DravoAutomation::Start(std::string* error) {
  if (!connection_.isConnected()) {
    if (error != nullptr) *error = "no session bus";
    return false;
  }
  if (!connection_.registerVirtualObject(kDravoObjectPath, this)) {
    if (error != nullptr) *error = connection_.lastError().message().toStdString();
    return false;
  }
  if (!connection_.registerService(kDravoServiceName)) {
    if (error != nullptr) *error = connection_.lastError().message().toStdString();
    // Takes the object back, so that a failed start leaves nothing registered.
    connection_.unregisterObject(kDravoObjectPath);
    return false;
  }
  return true;
}

QString DravoAutomation::introspect(const QString& path) const {
  // The object describes itself at its own path only; another path gives an empty description.
  if (path != kDravoObjectPath) return {};
  QString xml = QString("  <interface name=\"%1\">\n").arg(kDravoInterface);
  for (int i = 0; i < 31; ++i) {
    xml += QString("    <method name=\"%1\">\n").arg(kMethods[i].name);
    const QString in = kMethods[i].in;
    // Taking one letter per argument works because the table holds single-letter types only; a
    // compound type such as "as" would be split in two.
    for (int k = 0; k < in.size(); ++k)
      xml += QString("      <arg name=\"%1\" type=\"%2\" direction=\"in\"/>\n").arg(kArgNames[k]).arg(in[k]);
    if (*kMethods[i].out != '\0')
      xml += QString("      <arg name=\"result\" type=\"%1\" direction=\"out\"/>\n").arg(kMethods[i].out);
    xml += QString("      <annotation name=\"ZEDA.DispatchId\" value=\"%1\"/>\n    </method>\n").arg(i + 1);
  }
  return xml + "  </interface>\n";
}

bool DravoAutomation::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  const QString sender = message.service();
  // The user id is asked from the bus once per sender and then kept until DropClient, which spares
  // a round trip on later calls.
  auto known = uids_.find(sender);
  if (known == uids_.end()) {
    QDBusReply<uint> uid = connection_.interface()->serviceUid(sender);
    // With no user id the policy cannot be applied, so the message is left unhandled and nothing
    // is dispatched.
    if (!uid.isValid()) return false;
    known = uids_.emplace(sender, uid.value()).first;
  }
  // This check stands before introspection and ping too, so a refused sender learns nothing about
  // the interface and is not counted as a client.
  if (!policy_.Allows(known->second)) {
    connection_.send(message.createErrorReply("ZEDA.Error.AccessDenied", "Access denied"));
    return true;
  }
  // Introspection and the Peer calls below return before the sender is counted, so a tool that
  // only looks at the object holds no reference.
  if (message.interface() == "org.freedesktop.DBus.Introspectable" && message.member() == "Introspect") {
    const QString xml = "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
                        " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n"
                        "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
                        "    <method name=\"Introspect\">\n      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
                        "    </method>\n  </interface>\n" +
                        introspect(message.path()) + "</node>\n";
    connection_.send(message.createReply(QVariantList{xml}));
    return true;
  }
  if (message.interface() == "org.freedesktop.DBus.Peer") {
    connection_.send(message.createReply());
    return true;
  }
  // The client's first call takes its reference.
  if (clients_.insert(sender).second && !watcher_->watchedServices().contains(sender))
    watcher_->addWatchedService(sender);
  // A call that arrives while long work steps its progress window waits
  // until the work is done; later calls queue behind it.
  if (CProgressDlg::Pumping() || !pending_.empty()) {
    // A non-empty queue also forces queuing, which keeps calls in their order of arrival. Only the
    // call that makes the size 1 schedules DispatchPending; those after it are picked up by the
    // same loop.
    pending_.push_back(message);
    if (pending_.size() == 1) CProgressDlg::RunOutsidePump(this, [this] { DispatchPending(); });
    return true;
  }
  Dispatch(message);
  return true;
}

void DravoAutomation::DispatchPending() {
  while (!pending_.empty()) {
    // Pumping may have begun again by now, so the rest is put off once more with the queue intact.
    if (CProgressDlg::Pumping()) {
      CProgressDlg::RunOutsidePump(this, [this] { DispatchPending(); });
      return;
    }
    // Stays queued while it runs, so that calls arriving meanwhile wait.
    Dispatch(pending_.front());
    // Removing the call only after it has run keeps the queue non-empty meanwhile. Taken out
    // earlier, a call arriving during the work could find the queue empty and schedule a second
    // DispatchPending.
    pending_.pop_front();
  }
}

void DravoAutomation::DropClient(const QString& client) {
  uids_.erase(client);
  // The callback runs only when this very call removed the last client; a name that was never
  // counted does not trigger it.
  if (clients_.erase(client) != 0 && clients_.empty() && lastReleased) lastReleased();
}

void DravoAutomation::Dispatch(const QDBusMessage& message) {
  const QString member = message.member();
  int id = 0;
  for (int i = 0; i < 31; ++i) {
    if (member == kMethods[i].name) id = i + 1;
  }
  // D-Bus lets a caller leave out the interface, so an empty one is accepted and the member name
  // alone decides.
  if (id == 0 || (!message.interface().isEmpty() && message.interface() != kDravoInterface)) {
    connection_.send(message.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod",
                                              "No such method: " + member));
    return;
  }
  const QVariantList args = message.arguments();
  const QString in = kMethods[id - 1].in;
  // The number of arguments must match the in signature, one per letter; after this the cases can
  // use fixed positions.
  if (args.size() != in.size()) {
    connection_.send(message.createErrorReply("org.freedesktop.DBus.Error.InvalidArgs",
                                              "Wrong arguments for " + member));
    return;
  }
  auto str = [&](int i) { return args.value(i).toString().toStdString(); };
  auto num = [&](int i) { return args.value(i).toInt(); };
  // This is a reference, so the assignment in case 3 changes the frame's own options.
  RecordingOptions& options = frame_.CurrentRecordingOptions();
  // There may be no active child; doc is then null as well, and a non-null doc implies a non-null
  // child in the cases below.
  CChildFrame* child = frame_.ActiveChild();
  CScrutanelDoc* doc = child ? child->Document() : nullptr;
  // The connection calls report success by a positive number; zero and negative values become
  // false.
  auto sent = [](int r) { return r > 0; };
  // Stays invalid for methods 2 and 6, whose out signature is empty.
  QVariant result;
  try {
    switch (id) {
      case 1: result = frame_.OpenDocumentFile(str(0)); break;
      case 2: {
        // Loading into a local object first means that a load that throws changes neither the
        // window nor the defaults.
        ViewDisplayOptions loaded;
        loaded.LoadFromFile(str(0));
        if (child && child->View()) {
          // The window takes the options over (starting or stopping its
          // decoding), rebuilds its lines and shows their name.
          child->OnTakeDisplayOptions(loaded);
          child->OnUpdateFrameTitle();
          // The menus' ticks and the toolbar's buttons show the options
          // taken (zoom, wrap, hiding).
          frame_.UpdateCommands();
        } else {
          // With no window to take them, the loaded options become the frame's defaults.
          frame_.DefaultOptions().CopyFrom(loaded);
        }
        break;
      }
      case 3: {
        // The file is read into a separate object, so the current options change only once the
        // whole read has succeeded.
        std::unique_ptr<RecordingOptions> read;
        try {
          platform::File file(str(0), platform::File::modeRead);
          platform::FileArchiveStream stream(&file);
          platform::Archive ar(platform::Archive::load, &stream);
          read.reset(ar.ReadObjectAs<RecordingOptions>());
        } catch (const platform::FileException&) {
          // A file error, such as a file that cannot be opened, is an ordinary false; damaged
          // content is instead answered with a D-Bus error.
          result = false;
          break;
        } catch (const platform::ArchiveException& e) {
          // Reaches the caller as an archive error; a file cut short is
          // named and said to end too soon.
          throw CallError{"ZEDA.Error.Archive", QString::fromStdString(e.TextFor(str(0)))};
        }
        if (!read) throw CallError{"ZEDA.Error.Archive", "Unexpected file format."};
        // A stored mode 1 is taken over as 2; other values pass unchanged.
        if (read->timestampMode == 1) read->timestampMode = 2;
        options = *read;
        result = true;
        break;
      }
      case 4: result = static_cast<short>(frame_.StartRecording(true)); break;
      case 5: result = static_cast<short>(frame_.StopRecordingOrUpload(true, num(0))); break;
      case 6: frame_.MdiArea()->activateNextSubWindow(); break;
      case 7: result = static_cast<short>(frame_.Recorder().State()); break;
      case 8: result = static_cast<short>(frame_.Traffic().Generating() ? 1 : 0); break;
      case 9:
      case 10:
        // The two ids differ only in the repeat mode, which is set before the traffic is started
        // or stopped.
        frame_.SetRepeatMode(id == 10);
        result = static_cast<short>(frame_.StartStopTraffic(false, true));
        break;
      case 11: {
        QMdiSubWindow* sub = frame_.ActiveSubWindow();
        if (sub) sub->close();
        // True says that there was a window to close, not that it did close.
        result = sub != nullptr;
        break;
      }
      case 12: result = doc && child->View() ? RenameDocument(*child, str(0)) : false; break;
      case 13: result = static_cast<short>(frame_.UnplugReplug(true)); break;
      case 14: result = ResetAnalyzer(); break;
      case 15:
      case 16:
      case 29: {
        if (!doc) {
          // The empty answer needs the method's own type: a short 0 for the summary, false for the
          // two reports.
          result = id == 29 ? QVariant(static_cast<short>(0)) : QVariant(false);
          break;
        }
        std::string text;
        // The summary has its two numbers first and the path third; the reports have the path as
        // their only argument.
        const std::string path = str(id == 29 ? 2 : 0);
        if (id == 15) {
          doc->BuildFileInformationText(text);
        } else if (id == 16) {
          // The error report is built only after this analysis succeeds; otherwise the answer is
          // false and no file is written.
          if (!doc->AnalyzeProtocolErrors()) {
            result = false;
            break;
          }
          doc->BuildErrorReportText(text);
        } else {
          // The bounds go on as unsigned values, so -1 from the caller becomes 4294967295.
          doc->BuildTransactionSummary(text, static_cast<std::uint32_t>(num(0)), static_cast<std::uint32_t>(num(1)));
        }
        WriteText(path, text);
        result = id == 29 ? QVariant(static_cast<short>(1)) : QVariant(true);
        break;
      }
      // The status is queried but its value dropped; method 20 is the one that returns it.
      case 17: QueryConnectionStatus(options); result = true; break;
      case 18: result = sent(SetHostDetached(options, false)); break;
      case 19: result = sent(SetHostDetached(options, true)); break;
      case 20: result = static_cast<short>(QueryConnectionStatus(options)); break;
      case 21: result = sent(SetDeviceDetached(options, false)); break;
      case 22: result = sent(SetDeviceDetached(options, true)); break;
      case 23: result = sent(SetPullUps(options, false, args.value(0).toBool())); break;
      case 24: result = sent(SetPullUps(options, args.value(0).toBool(), false)); break;
      case 25: result = sent(SetCurrentMeasure(options, true)); break;
      case 26: result = sent(SetCurrentMeasure(options, false)); break;
      case 27: result = IsVoltageBad(options); break;
      case 28: result = sent(RestoreConnectionDefaults(options)); break;
      // Arguments 0 and 1 go on unsigned, 2 is the path, and 3 to 5 count as set when not zero.
      // The last argument is reduced to 0 or 1 and passed ahead of the path. Without a document
      // and view the answer is 0.
      case 30:
        // The export's switches: automatic frame numbering, leave out NAK'ed
        // transactions, leave out device-side packets.
        result = static_cast<short>(
            doc && child->View() ? child->WritePacketExport(true, num(6) != 0 ? 1 : 0, str(2),
                                                            static_cast<std::uint32_t>(num(0)),
                                                            static_cast<std::uint32_t>(num(1)), num(3) != 0,
                                                            num(4) != 0, num(5) != 0)
                                 : 0);
        break;
      case 31: result = frame_.GetCurrentRecordingAddress(); break;
      default: break;
    }
  } catch (const CallError& e) {
    // Each handler returns after its error, so a call never gets both an error and the reply
    // below. CallError is no std::exception and needs its own handler.
    connection_.send(message.createErrorReply(e.name, e.text));
    return;
  } catch (const platform::FileException& e) {
    connection_.send(message.createErrorReply("ZEDA.Error.File", QString::fromStdString(e.what())));
    return;
  } catch (const std::exception& e) {
    connection_.send(message.createErrorReply("ZEDA.Error.Archive", QString::fromStdString(e.what())));
    return;
  }
  // The reply carries the type the method introspects (a short result is
  // "n", not the int it was computed in).
  connection_.send(message.createReply(automation::OutputsOf(kMethods[id - 1].out, {result})));
}

}  // namespace legacy
