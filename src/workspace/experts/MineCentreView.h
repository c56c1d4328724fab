#pragma once

#include <QWidget>

#include <functional>

class MineColumnButton;
class MineListColumn;
class QVBoxLayout;
struct PersonalCentreEnvironment;

// A personal centre's frame: the list column titled `title` with its refresh button at the
// left, a painted divider, and the detail pane to its right on the theme's background. The
// centre fills the column and the detail.
class MineCentreView : public QWidget {
  Q_OBJECT

 public:
  MineListColumn* column() const { return column_; }
  MineColumnButton* refreshButton() const { return refresh_; }

 protected:
  MineCentreView(PersonalCentreEnvironment& env, const QString& title, const QString& refreshLabel,
                 std::function<void()> refresh, QWidget* parent);

  void paintEvent(QPaintEvent* event) override;

  PersonalCentreEnvironment& env_;
  MineListColumn* column_;
  MineColumnButton* refresh_;
  QVBoxLayout* detail_;
};
