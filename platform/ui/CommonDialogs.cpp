#include "platform/ui/CommonDialogs.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QMimeDatabase>
#include <QGridLayout>
#include <QFontDialog>
#include <QHeaderView>
#include <QPointer>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/ui/Dialog.h"
#include "platform/ui/QtSupport.h"

namespace platform {

namespace {
FileDialogHandler g_fileHandler;
ColorDialogHandler g_colorHandler;
FontDialogHandler g_fontHandler;
QtDialogHandler g_qtDialogHandler;
DesktopOpenHandler g_desktopHandler;
// Keeps the columns of a file chooser's list of details (size, type, date
// modified) as wide as their texts and headings, the names taking the rest
// of the list's width, as the folder's files come in: Qt's own widths are
// made for other formats ("128.88 GB", "10/29/81 02:02PM") and cut today's
// dates. Once the user takes a heading's divider, the widths are the
// user's.
constexpr const char* kFileColumnsFitter = "fileColumnsFitter";
class FileColumnsFitter : public QObject {
 public:
  explicit FileColumnsFitter(QFileDialog& dialog) : QObject(&dialog), dialog_(&dialog) {
    setObjectName(kFileColumnsFitter);
    dialog.installEventFilter(this);
    Attach();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == dialog_ && event->type() == QEvent::Show) {
      Attach();
      Fit();
    } else if (!header_.isNull() && watched == header_->viewport() && event->type() == QEvent::MouseButtonPress) {
      usersWidths_ = true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // (The chooser builds its list when it first shows.)
  void Attach() {
    if (!view_.isNull()) return;
    auto* view = dialog_->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr || view->model() == nullptr) return;
    view_ = view;
    header_ = view->header();
    header_->viewport()->installEventFilter(this);
    QAbstractItemModel* model = view->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { FitSoon(); });
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { FitSoon(); });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { FitSoon(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { FitSoon(); });
  }

  void FitSoon() {
    if (pending_ || usersWidths_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
      pending_ = false;
      Fit();
    });
  }

  void Fit() {
    if (usersWidths_ || view_.isNull() || !view_->isVisible()) return;
    QHeaderView* header = header_.data();
    const QAbstractItemView* list = view_.data();  // (a tree measures its columns for its own)
    int others = 0;
    std::vector<int> widths(static_cast<std::size_t>(header->count()), 0);
    for (int c = 1; c < header->count(); ++c) {
      if (header->isSectionHidden(c)) continue;
      widths[static_cast<std::size_t>(c)] = std::max(list->sizeHintForColumn(c), header->sectionSizeHint(c));
      others += widths[static_cast<std::size_t>(c)];
    }
    const int room = view_->viewport()->width();
    header->resizeSection(0, std::max({room - others, header->sectionSizeHint(0), room / 3}));
    for (int c = 1; c < header->count(); ++c)
      if (widths[static_cast<std::size_t>(c)] > 0) header->resizeSection(c, widths[static_cast<std::size_t>(c)]);
  }

  QPointer<QFileDialog> dialog_;
  QPointer<QTreeView> view_;
  QPointer<QHeaderView> header_;
  bool pending_ = false;
  bool usersWidths_ = false;
};

// The folder of the file last chosen in a chooser that does not keep the
// current folder (see RunFileDialog); empty: none yet. Qt's choosers keep a
// last-visited folder of their own, which any chooser moves as it is shown
// or browsed, cancelled or not: it is not used.
QString g_chosenFolder;

// The folder a chooser starts in: its own, else the current folder.
QString FirstFolder(const FileDialogRequest& request) {
  if (!request.initialFolder.empty()) return ToQString(request.initialFolder);
  // A folder removed since is no start.
  if (!g_chosenFolder.isEmpty() && QFileInfo(g_chosenFolder).isDir()) return g_chosenFolder;
  return QDir::currentPath();
}

// The program's own document types by extension (lower case, without the
// dot): the names its choosers give.
std::mutex g_typeNamesMutex;
std::map<QString, QString>& TypeNames() {
  static auto* const names = new std::map<QString, QString>;  // asked by choosers' threads until the end
  return *names;
}

QString OwnTypeName(const QString& suffix) {
  std::lock_guard<std::mutex> lock(g_typeNamesMutex);
  const auto found = TypeNames().find(suffix.toLower());
  return found == TypeNames().end() ? QString() : found->second;
}

// Names and pictures a chooser's files by their names: the type from the
// extension only, the icon the plain one of a folder, a drive or a file. It
// answers on the chooser's own thread that gathers the folder's files; the
// icons are made once, on the user-interface thread.
constexpr const char* kNamesOnlyMark = "fileTypesByName";
class NameOnlyIconProvider : public QFileIconProvider {
 public:
  NameOnlyIconProvider()
      : folder_(QFileIconProvider::icon(Folder)),
        file_(QFileIconProvider::icon(File)),
        drive_(QFileIconProvider::icon(Drive)) {}

  using QFileIconProvider::icon;
  QIcon icon(const QFileInfo& info) const override {
    if (info.isRoot()) return drive_;
    return info.isDir() ? folder_ : file_;
  }

  QString type(const QFileInfo& info) const override {
    // A folder, a drive, a link or a device is told by its status alone.
    if (!info.isFile() || info.isRoot()) return QFileIconProvider::type(info);
    if (const QString own = OwnTypeName(info.suffix()); !own.isEmpty()) return own;
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
  }

 private:
  QIcon folder_, file_, drive_;
};

}  // namespace

void SetFileTypeName(const std::string& extension, const std::string& name) {
  QString suffix = ToQString(extension).toLower();
  if (suffix.startsWith('.')) suffix.remove(0, 1);
  if (suffix.isEmpty()) return;
  std::lock_guard<std::mutex> lock(g_typeNamesMutex);
  if (name.empty()) TypeNames().erase(suffix);
  else TypeNames()[suffix] = ToQString(name);
}

void NameFileTypesByName(QFileDialog& dialog) {
  // One for the program's choosers, made on first use and kept: a chooser's
  // gathering thread may still ask it while the chooser goes.
  static auto* const provider = new NameOnlyIconProvider;
  dialog.setIconProvider(provider);
  dialog.setProperty(kNamesOnlyMark, true);
}

std::vector<std::string> ToQtNameFilters(const std::string& filter) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < filter.size()) {
    const std::size_t bar = filter.find('|', start);
    parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::vector<std::string> filters;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty()) break;
    // Qt reads the patterns from the parentheses: give it the pattern part.
    std::string patterns = parts[i + 1];
    for (char& c : patterns) {
      if (c == ';') c = ' ';
    }
    std::string name = parts[i];
    const std::size_t paren = name.find('(');
    if (paren != std::string::npos) name = name.substr(0, paren);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    filters.push_back(name + " (" + patterns + ")");
  }
  return filters;
}

std::vector<std::string> RunFileDialog(FileDialogRequest& request) {
  if (g_fileHandler) return g_fileHandler(request);
  return ShowQtFileDialog(request);
}

std::vector<std::string> ShowQtFileDialog(FileDialogRequest& request) {
  // The first folder is the one the chooser lists first: its files are
  // named by their names from the start.
  QFileDialog dialog(DialogOwner(), QString(), FirstFolder(request));
  NameFileTypesByName(dialog);
  dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(request.open ? (request.allowMultiple ? QFileDialog::ExistingFiles
                                                           : (request.fileMustExist ? QFileDialog::ExistingFile
                                                                                    : QFileDialog::AnyFile))
                                  : QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
  dialog.setWindowTitle(ToQString(request.title.empty() ? (request.open ? "Open" : "Save As") : request.title));
  if (!request.fileName.empty()) dialog.selectFile(ToQString(request.fileName));
  if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(ToQString(request.defaultExtension));
  QStringList filters;
  for (const std::string& f : ToQtNameFilters(request.filter)) filters << ToQString(f);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    const int index = std::clamp(request.filterIndex, 1, static_cast<int>(filters.size())) - 1;
    dialog.selectNameFilter(filters[index]);
  }
  QCheckBox* box = nullptr;
  if (!request.checkBoxText.empty()) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);  // the native one takes no extra controls
    box = new QCheckBox(ToQString(request.checkBoxText), &dialog);
    box->setChecked(request.checkBoxState != 0);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) grid->addWidget(box, grid->rowCount(), 0, 1, -1);
  }
  if (request.templateId != 0) SetWindowTemplate(dialog, request.templateId, Size{});
  if (ExecDialog(dialog) != QDialog::Accepted) return {};
  if (box != nullptr) request.checkBoxState = box->isChecked() ? 1 : 0;
  request.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
  std::vector<std::string> chosen;
  for (const QString& f : dialog.selectedFiles()) chosen.push_back(FromQString(f));
  if (!chosen.empty() && !request.keepFolder) g_chosenFolder = QFileInfo(dialog.selectedFiles().front()).absolutePath();
  return chosen;
}

FileDialogHandler SetFileDialogHandler(FileDialogHandler handler) {
  FileDialogHandler old = std::move(g_fileHandler);
  g_fileHandler = std::move(handler);
  return old;
}

std::optional<COLORREF> ChooseColor(COLORREF initial) {
  if (g_colorHandler) return g_colorHandler(initial);
  const QColor c = QColorDialog::getColor(ToQColor(initial), DialogOwner());
  if (!c.isValid()) return std::nullopt;
  return FromQColor(c);
}

ColorDialogHandler SetColorDialogHandler(ColorDialogHandler handler) {
  ColorDialogHandler old = std::move(g_colorHandler);
  g_colorHandler = std::move(handler);
  return old;
}

std::optional<FontDesc> ChooseFont(const FontDesc& initial) {
  if (g_fontHandler) return g_fontHandler(initial);
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, ToQFont(initial), DialogOwner());
  if (!ok) return std::nullopt;
  return FromQFont(font);
}

FontDialogHandler SetFontDialogHandler(FontDialogHandler handler) {
  FontDialogHandler old = std::move(g_fontHandler);
  g_fontHandler = std::move(handler);
  return old;
}

int ExecDialog(QDialog& dialog) {
  if (auto* files = qobject_cast<QFileDialog*>(&dialog); files != nullptr) {
    if (files->findChild<QObject*>(kFileColumnsFitter, Qt::FindDirectChildrenOnly) == nullptr)
      new FileColumnsFitter(*files);
    if (!files->property(kNamesOnlyMark).toBool()) NameFileTypesByName(*files);
  }
  if (g_qtDialogHandler) return g_qtDialogHandler(dialog);
  return dialog.exec();
}

QtDialogHandler SetQtDialogHandler(QtDialogHandler handler) {
  QtDialogHandler old = std::move(g_qtDialogHandler);
  g_qtDialogHandler = std::move(handler);
  return old;
}

bool OpenWithDesktop(const std::string& path) {
  if (g_desktopHandler) return g_desktopHandler(path);
  const QFileInfo file(QString::fromStdString(path));
  if (!file.isFile()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

DesktopOpenHandler SetDesktopOpenHandler(DesktopOpenHandler handler) {
  DesktopOpenHandler old = std::move(g_desktopHandler);
  g_desktopHandler = std::move(handler);
  return old;
}

}  // namespace platform
