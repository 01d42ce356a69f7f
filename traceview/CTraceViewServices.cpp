#include "traceview/CTraceViewServices.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include "platform/ui/Dialog.h"
#include "platform/ui/QtSupport.h"
#include "documents/CAnalyzerDoc.h"
#include "generator/CUsbGenDocument.h"
#include "search/CSearchOptions.h"

namespace {
// The text input of a marker: a multi-line edit with OK and Cancel.
constexpr std::uint32_t kTextDialogId = 1036;
constexpr std::uint32_t kTextEditId = 1000;

class TextInputDialog : public platform::Dialog {
 public:
  TextInputDialog(QWidget* parent, const std::string& title, std::string& text, int limit)
      : platform::Dialog(Template(title), parent), text_(text), limit_(limit) {}

  bool OnInitDialog() override {
    platform::Dialog::OnInitDialog();
    if (auto* edit = Item<QPlainTextEdit>(kTextEditId)) {
      edit->setPlainText(platform::ToQString(text_));
      connect(edit, &QPlainTextEdit::textChanged, edit, [edit, limit = limit_] {
        const QString text = edit->toPlainText();
        if (text.size() > limit) {
          edit->setPlainText(text.left(limit));
          edit->moveCursor(QTextCursor::End);
        }
      });
    }
    return true;
  }
  void DoDataExchange(platform::DataExchange& dx) override {
    if (!dx.saveAndValidate) return;
    if (auto* edit = Item<QPlainTextEdit>(kTextEditId)) {
      text_ = platform::FromQString(edit->toPlainText().left(limit_));
    }
  }

 private:
  static platform::DialogTemplate Template(const std::string& title) {
    return {kTextDialogId,
            title,
            {},
            {{kTextEditId, platform::ControlKind::MultiLineEdit, "", {}},
             {platform::IDOK, platform::ControlKind::DefButton, "OK", {}},
             {platform::IDCANCEL, platform::ControlKind::Button, "Cancel", {}}}};
  }
  std::string& text_;
  int limit_;
};

CTraceViewServices*& Installed() {
  static CTraceViewServices* services = nullptr;
  return services;
}
}  // namespace

CTraceViewServices::CTraceViewServices() : searchOptions_(std::make_unique<CSearchOptions>()) {}

CTraceViewServices::~CTraceViewServices() = default;

CSearchOptions* CTraceViewServices::GetSearchOptions() { return searchOptions_.get(); }

LevelItemId CTraceViewServices::SearchJob(CAnalyzerDoc& document, LevelItemId start, CSearchOptions& options,
                                          CViewSettings* model) {
  return document.SearchJob(start, -1, options, model, 1, nullptr);
}

void CTraceViewServices::HideJob(CAnalyzerDoc& document, CSearchOptions& criteria, CViewSettings* model,
                                 CViewSettings* sourceModel) {
  document.HideJob(criteria, model, sourceModel);
}

bool CTraceViewServices::AskText(QWidget* parent, const std::string& title, std::string& text, int limit) {
  std::string edited = text.substr(0, static_cast<std::size_t>(std::max(limit, 0)));
  TextInputDialog dialog(parent, title, edited, limit);
  if (dialog.DoModal() != platform::IDOK) return false;
  text = edited;
  return true;
}

CTraceViewServices& GetTraceViewServices() {
  static CTraceViewServices standIn;
  CTraceViewServices* services = Installed();
  return services != nullptr ? *services : standIn;
}

void SetTraceViewServices(CTraceViewServices* services) { Installed() = services; }

bool CTraceViewServices::GetScriptLocation(CAnalyzerDoc& document, LevelItemId item, std::string& path, int& line) {
  auto* script = dynamic_cast<CUsbGenDocument*>(&document);
  return script != nullptr && script->GetScriptLocation(item, path, line);
}
