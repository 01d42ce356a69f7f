// Cell context menus: command items that carry their command id, and the
// caption line that opens a menu with the name of what was clicked
// (CCaptionMenu for the cell menus, CMenuCaption for the kit-styled menus of
// the frames). User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QMenu>
#include <QWidgetAction>

// Appends a command item (the text may hold an "&" mnemonic) whose id
// FrameWnd::CommandIdOf and MenuCommandId read back.
QAction* AppendMenuCommand(QMenu& menu, std::uint32_t id, const std::string& text);
// The command id of a menu item; 0 when it carries none.
std::uint32_t MenuCommandId(const QAction* action);

// A caption line item: disabled, id 0, drawn as a title bar of the menu.
class CMenuCaption : public QWidgetAction {
  Q_OBJECT

 public:
  enum class Style {
    Plain,  // the cell menus: white text on the active caption colour
    Kit,    // the frames' menus: menu text colour, a highlight line below
  };
  // The text is read from the shared holder each time the line is drawn, so
  // that every line of one menu shows the same caption.
  CMenuCaption(std::shared_ptr<std::string> text, Style style, QObject* parent);

  std::string Text() const { return *text_; }
  Style GetStyle() const { return style_; }
  // The painted line in the menu it was added to (null before).
  QWidget* LineWidget() const;

 protected:
  QWidget* createWidget(QWidget* parent) override;

 private:
  std::shared_ptr<std::string> text_;
  Style style_;
};

class CCaptionMenu : public QMenu {
  Q_OBJECT

 public:
  explicit CCaptionMenu(QWidget* parent = nullptr);

  // Sets the menu's caption and appends a caption line showing it. A menu
  // has one caption: a second call changes the text of every caption line.
  QAction* AppendCaption(const std::string& text);
  const std::string& GetCaption() const { return *caption_; }

 private:
  std::shared_ptr<std::string> caption_;
};

// Appends a caption line to any menu: to a CCaptionMenu through its
// AppendCaption, to another menu as a line of its own.
void AppendMenuCaption(QMenu& menu, const std::string& text);
