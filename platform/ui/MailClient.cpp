/*
 * Runs xdg-email as a child process and maps its outcome to a MailResult.
 */
#include "platform/ui/MailClient.h"

#include <QObject>
#include <QProcess>

namespace platform {

MailResult SendWithMailClient(const std::string& subject, const std::string& attachment, int waitMs) {
  auto* mail = new QProcess;
  mail->setProgram("xdg-email");
  mail->setArguments({"--subject", QString::fromStdString(subject), "--attach", QString::fromStdString(attachment)});
  mail->start();
  const bool started = mail->waitForStarted(10000);
  // waitForFinished is also false for a process that has already ended, hence the state check.
  if (started && !mail->waitForFinished(waitMs) && mail->state() != QProcess::NotRunning) {
    // Destroying a running QProcess kills it, so deletion waits for its end.
    QObject::connect(mail, &QProcess::finished, mail, &QObject::deleteLater);
    return MailResult::kHandedOver;
  }
  // A crash gives -1, which cannot pass for success.
  const int code = started && mail->exitStatus() == QProcess::NormalExit ? mail->exitCode() : -1;
  delete mail;
  if (code == 0) return MailResult::kHandedOver;
  // xdg-email's 3: a tool it needs (a mail program) is missing.
  if (!started || code == 3) return MailResult::kNoMailSystem;
  return MailResult::kFailed;
}

}  // namespace platform
