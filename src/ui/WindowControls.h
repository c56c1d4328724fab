#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class SystemAppearance;

// The window's own minimise, maximise and close buttons, drawn as the Linux desktops draw them:
// monochrome symbols on a round hover fill, close turning red under the pointer. They act on
// the window they sit in. Their order and side follow a GNOME-style button layout
// ("appmenu:minimize,maximize,close": before the colon is the left side, after it the right);
// the default puts minimise, maximise and close at the right. They follow the layout the
// desktop reports, and change with it. While the window carries actions (the app's commands), a
// menu button on the row's inner side lists them, also opened with F10.
class WindowControls : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { minimize, maximize, close };
  enum class Side { left, right };
  struct Layout {
    Side side = Side::right;
    QList<Kind> kinds;

    bool operator==(const Layout&) const = default;
  };

  static constexpr int buttonSize = 22;
  static constexpr int spacing = 4;

  // The desktop's usual layout: minimise, maximise, close at the right.
  static Layout defaultLayout();
  // The buttons of a layout string on the side that names any; unknown names are skipped, and
  // a string that names none of the three gives the default.
  static Layout parseLayout(const QString& text);

  // Follows `desktop`'s button layout (the desktop's own source when none is given).
  explicit WindowControls(QWidget* parent = nullptr, SystemAppearance* desktop = nullptr);

  const Layout& buttonLayout() const { return layout_; }
  // Puts the buttons of `layout` in place of the present ones.
  void setButtonLayout(const Layout& layout);
  // The button of a kind, in the row's order.
  QAbstractButton* button(Kind kind) const;
  QList<QAbstractButton*> buttons() const { return buttons_; }
  // The menu button, shown while the window carries actions, or is marked with
  // `menuPromisedProperty` (a window whose commands come a moment after its first frame).
  QAbstractButton* menuButton() const { return menuButton_; }
  static inline const QString menuLabel = QStringLiteral("菜单（F10）");
  static constexpr const char* menuPromisedProperty = "windowMenuPromised";
  // Whether the symbols are drawn at full strength: while their window is active, and from its
  // showing until the desktop first activates it, unless another window of the app is active.
  // The first frame is painted before the activation arrives; drawn faint, the symbols would
  // darken a moment later.
  bool drawsActive() const;

 Q_SIGNALS:
  // The buttons changed side or order.
  void layoutChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void perform(Kind kind);
  void followDesktop();
  void openMenu();
  // Shows the menu button when the window has actions and puts it on the row's inner side.
  void placeMenuButton();
  void refreshMenuButton();
  bool menuWanted() const;

  SystemAppearance& desktop_;
  // Whether the window has been active since it was last shown.
  bool activatedSinceShown_ = false;
  Layout layout_;
  QList<QAbstractButton*> buttons_;
  QAbstractButton* menuButton_ = nullptr;
};
