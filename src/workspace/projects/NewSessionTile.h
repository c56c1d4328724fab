#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class HoverFade;
class SpinnerView;

// The dashed tile above a project's sessions that starts a new session in the project; busy
// (a spinner, "正在新建会话…", no clicks) while the creation runs.
class NewSessionTile : public QWidget {
  Q_OBJECT

 public:
  NewSessionTile(QColor brand, QColor accentSoft, QString title, std::function<void()> action,
                 QWidget* parent = nullptr);

  void setCreating(bool creating);
  void setColors(QColor brand, QColor accentSoft);
  bool isCreating() const { return creating_; }
  QString shownTitle() const;
  void click();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QColor brand_;
  QColor accentSoft_;
  QString title_;
  std::function<void()> action_;
  bool creating_ = false;
  SpinnerView* spinner_;
  HoverFade* hover_;
};
