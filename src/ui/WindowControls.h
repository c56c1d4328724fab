#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

// The window's own minimise, maximise and close buttons, drawn as the Linux desktops draw them:
// monochrome symbols on a round hover fill, close turning red under the pointer. They act on
// the window they sit in. Their order and side follow a GNOME-style button layout
// ("appmenu:minimize,maximize,close": before the colon is the left side, after it the right);
// the default puts minimise, maximise and close at the right.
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

  explicit WindowControls(QWidget* parent = nullptr, Layout layout = defaultLayout());

  const Layout& buttonLayout() const { return layout_; }
  // The button of a kind, in the row's order.
  QAbstractButton* button(Kind kind) const;
  QList<QAbstractButton*> buttons() const { return buttons_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void perform(Kind kind);

  Layout layout_;
  QList<QAbstractButton*> buttons_;
};
