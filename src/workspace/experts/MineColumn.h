#pragma once

#include <QToolButton>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;
class ThemeManager;

// The personal centres' two-column parts: the 236 px list column with its title, count and
// header buttons; an icon button of that header; a titled group inside the list; and the
// placeholder of the detail pane.

class MineColumnButton : public QToolButton {
  Q_OBJECT

 public:
  MineColumnButton(ThemeManager& theme, QString icon, const QString& help,
                   std::function<void()> action, QWidget* parent = nullptr);
  const QString& symbol() const { return icon_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
  QString icon_;
};

class MineSectionHeader : public QWidget {
  Q_OBJECT

 public:
  MineSectionHeader(ThemeManager& theme, const QString& title, qint64 count,
                    QWidget* parent = nullptr);
  QString titleText() const;
  // Empty at 0 or below; no cap.
  QString countText() const;

 private:
  QLabel* title_;
  QLabel* count_;
};

class MineEmptyDetail : public QWidget {
  Q_OBJECT

 public:
  MineEmptyDetail(ThemeManager& theme, QString icon, const QString& title, const QString& hint,
                  QWidget* parent = nullptr);
  QString titleText() const;
  QString hintText() const;
  const QString& symbol() const { return icon_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
  QString icon_;
  QLabel* title_;
  QLabel* hint_;
};

class MineListColumn : public QWidget {
  Q_OBJECT

 public:
  static constexpr int columnWidth = 236;

  MineListColumn(ThemeManager& theme, const QString& title, QWidget* parent = nullptr);

  void setCount(qint64 count);
  QString titleText() const;
  QString countText() const;
  void addAction(QWidget* button);
  // Removes and deletes every row, then adds `rows` in order.
  void setRows(const QList<QWidget*>& rows);
  QList<QWidget*> rows() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyTheme();

  ThemeManager& theme_;
  QLabel* title_;
  QLabel* count_;
  QWidget* actions_;
  QVBoxLayout* rowsBox_;
  QList<QWidget*> rows_;
};
