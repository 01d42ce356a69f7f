// The ".UTG File Mini-Editor": the generator script's text with Prev and
// Next stepping from packet to packet, selecting each packet's line.
// User-interface thread.
#pragma once

#include <QDialog>

#include <string>

class CUsbGenDocument;
class QLabel;
class QPushButton;
class QTextEdit;

class CMiniEditorDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kPrevId = 33136;
  static constexpr int kNextId = 33137;

  explicit CMiniEditorDlg(CUsbGenDocument& document, QWidget* parent = nullptr);
  // Shows the packet of an index (its line selected).
  void ShowPacketIndex(int index);
  // Selects a line (counted from 1) and scrolls it into view.
  void ShowPacket(int line);
  void Prev();
  void Next();
  int Index() const { return index_; }
  int Line() const { return line_; }
  QString Label() const;
  bool PrevEnabled() const;
  bool NextEnabled() const;
  QTextEdit* Editor() const { return edit_; }
  // The file shown: the one the current packet's statement stands in.
  const std::string& File() const { return file_; }

 private:
  int PacketCount() const;
  void UpdateControls();
  void ShowFile(const std::string& path);

  CUsbGenDocument& document_;
  QTextEdit* edit_;
  QPushButton* prev_;
  QPushButton* next_;
  QLabel* label_;
  int index_ = 0;
  int line_ = 0;
  std::string file_;
};
