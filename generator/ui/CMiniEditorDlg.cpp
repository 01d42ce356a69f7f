/*
 * Steps through the packets of a generator script and selects the source line each one came from.
 * ShowPacketIndex is the centre: it asks the model for the packet's file and line, loads that file
 * if another one is shown, selects the line and refreshes the buttons and label. Prev and Next
 * check the range before they call it. The packet count is read from the document's model at each
 * use, not stored.
 */
#include "generator/ui/CMiniEditorDlg.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QVBoxLayout>

#include "generator/CUsbGenDocument.h"
#include "platform/ui/PasteGuard.h"

CMiniEditorDlg::CMiniEditorDlg(CUsbGenDocument& document, QWidget* parent)
    : QDialog(parent), document_(document), edit_(new platform::PasteGuarded<QTextEdit>(this)), prev_(new QPushButton("Prev", this)),
      next_(new QPushButton("Next", this)), label_(new QLabel(this)) {
  setObjectName("11040");
  setWindowTitle(".UTG File Mini-Editor");
  edit_->setObjectName("15392");
  edit_->setLineWrapMode(QTextEdit::NoWrap);
  edit_->setFont(QFont("Courier New", 10));
  prev_->setObjectName(QString::number(kPrevId));
  next_->setObjectName(QString::number(kNextId));
  label_->setObjectName("15394");
  ShowFile(document.ScriptPath());
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(prev_);
  buttons->addWidget(next_);
  buttons->addWidget(label_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(edit_);
  layout->addLayout(buttons);
  connect(prev_, &QPushButton::clicked, this, &CMiniEditorDlg::Prev);
  connect(next_, &QPushButton::clicked, this, &CMiniEditorDlg::Next);
  resize(600, 400);
  ShowPacketIndex(0);
}

int CMiniEditorDlg::PacketCount() const { return static_cast<int>(document_.Model().RowLines().size()); }

void CMiniEditorDlg::ShowPacketIndex(int index) {
  index_ = index;
  std::string file;
  int line = 0;
  if (index >= 0 && index < PacketCount() && document_.Model().RowToSource(index, file, line)) {
    // A packet of an included file is shown in that file.
    ShowFile(file);
    ShowPacket(line);
  }
  UpdateControls();
}

void CMiniEditorDlg::ShowFile(const std::string& path) {
  // Stepping within one file stops here, so the text is not read and set again for each packet.
  if (path == file_) return;
  file_ = path;
  QFile file(QString::fromStdString(path));
  edit_->setPlainText(file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString());
}

void CMiniEditorDlg::ShowPacket(int line) {
  line_ = line;
  const QTextBlock block = edit_->document()->findBlockByNumber(std::max(0, line - 1));
  QTextCursor cursor(block);
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  edit_->setTextCursor(cursor);
  edit_->ensureCursorVisible();
}

void CMiniEditorDlg::Prev() {
  if (index_ > 0) ShowPacketIndex(index_ - 1);
}

void CMiniEditorDlg::Next() {
  if (index_ + 1 < PacketCount()) ShowPacketIndex(index_ + 1);
}

bool CMiniEditorDlg::PrevEnabled() const { return index_ > 0; }

bool CMiniEditorDlg::NextEnabled() const { return index_ + 1 < PacketCount(); }

QString CMiniEditorDlg::Label() const { return QString("Packet %1 : Line %2").arg(index_).arg(line_); }

void CMiniEditorDlg::UpdateControls() {
  prev_->setEnabled(PrevEnabled());
  next_->setEnabled(NextEnabled());
  label_->setText(Label());
}
