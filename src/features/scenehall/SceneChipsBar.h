#pragma once

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class KitSymbolButton;
class QHBoxLayout;
class QPropertyAnimation;
class QScrollArea;

// The hall's row of category chips: it scrolls sideways without scroll bars, shows an arrow
// over a fade at an edge while chips lie hidden beyond it (a click pages past the edge), turns a
// vertical mouse-wheel tick over it into a one-chip step (touchpads and precise wheels scroll
// it as usual), and brings the selected chip into view. The chips are the caller's widgets.
class SceneChipsBar : public QWidget {
  Q_OBJECT

 public:
  enum class Direction { left, right };
  enum class Mode { page, step };
  enum class Anchor { leading, trailing, centre };
  // One chip's place in the visible area's coordinates.
  struct Frame {
    QString key;
    QRectF rect;
  };
  struct ScrollRequest {
    QString key;
    Anchor anchor = Anchor::leading;
    int seq = 0;
    bool operator==(const ScrollRequest&) const = default;
  };

  static constexpr int fadeWidth = 32;

  explicit SceneChipsBar(QWidget* parent = nullptr);

  // Replaces the chips, in display order, each under its key.
  void setChips(const QList<std::pair<QString, QWidget*>>& chips, const QString& selected);

  // Whether chips lie beyond the edge of `direction`; none before the first layout.
  static bool canScroll(const QList<Frame>& frames, qreal viewportWidth, Direction direction);
  // The chip to bring into view and how: paging brings the first hidden chip to the opposite
  // edge, a step brings it just inside its own edge.
  static std::optional<ScrollRequest> scrollTarget(QList<Frame> frames, qreal viewportWidth,
                                                   Direction direction, Mode mode);

  QList<Frame> frames() const;
  qreal viewportWidth() const;
  bool canScroll(Direction direction) const;
  void step(Direction direction, Mode mode);
  std::optional<ScrollRequest> request() const { return request_; }
  KitSymbolButton* arrow(Direction direction) const;
  QScrollArea* scrollArea() const { return scroll_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void perform(const ScrollRequest& request);
  void scrollToSelected();
  void updateArrows();
  void scrollTo(int value);

  QScrollArea* scroll_;
  QWidget* row_;
  QHBoxLayout* rowLayout_;
  QList<std::pair<QString, QPointer<QWidget>>> chips_;
  QString selected_;
  std::optional<ScrollRequest> request_;
  QWidget* leftEdge_;
  QWidget* rightEdge_;
  QWidget* leftFade_ = nullptr;
  QWidget* rightFade_ = nullptr;
  KitSymbolButton* leftArrow_;
  KitSymbolButton* rightArrow_;
  QPropertyAnimation* animation_;
};
