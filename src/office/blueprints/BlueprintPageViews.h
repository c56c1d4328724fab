#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class BlueprintMiniWebView;
class KitSymbolButton;
class QLabel;

class BlueprintCardVeil;

// One page in the gallery's grid: a scaled live rendering at 16:9 that reacts to the pointer.
// Its web view exists only while the card is live (in view); the gallery says when.
class BlueprintPageCard : public QWidget {
  Q_OBJECT
  // 0 at rest, 1 under the pointer; the veil and the border follow it.
  Q_PROPERTY(qreal hoverLevel READ hoverLevel WRITE setHoverLevel)

 public:
  BlueprintPageCard(QString html, int index, int total, QWidget* parent = nullptr);

  void setLive(bool live);
  bool isLive() const { return view_ != nullptr; }
  bool isHovered() const { return hovered_; }
  qreal hoverLevel() const { return hoverLevel_; }
  void setHoverLevel(qreal level);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width * 9 / 16; }
  QSize sizeHint() const override { return {320, 180}; }

 Q_SIGNALS:
  void clicked(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void place();
  // Eases the hover level to `to` over 0.15 seconds.
  void glideHover(qreal to);

  QString html_;
  int index_;
  int total_;
  bool hovered_ = false;
  qreal hoverLevel_ = 0;
  BlueprintMiniWebView* view_ = nullptr;
  BlueprintCardVeil* veil_ = nullptr;
};

// The full-size viewer laid over the gallery's grid: the page at 1280×720 whatever the room,
// with previous and next; a click on the dark backdrop closes it.
class BlueprintFullscreenView : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> onClose;
    std::function<void()> onPrev;
    std::function<void()> onNext;
  };
  BlueprintFullscreenView(Actions actions, QWidget* parent = nullptr);

  void showPage(const QString& html, int index, int total);
  QString pageLabel() const;
  KitSymbolButton* prevButton() const { return prev_; }
  KitSymbolButton* nextButton() const { return next_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void place();
  void restyle();

  Actions actions_;
  int index_ = 0;
  int total_ = 0;
  QLabel* label_;
  KitSymbolButton* close_;
  BlueprintMiniWebView* view_;
  KitSymbolButton* prev_;
  KitSymbolButton* next_;
};

// "第 n / m 页".
QString blueprintPageLabel(int index, int total);
