#pragma once

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>

class SystemAppearance;

// A one-line status whose letters a highlight band sweeps across, left to right every two
// seconds, while work is under way. The band is redrawn 15 times a second, on every second
// tick of the stream frame clock so it shares its frames with the text reveal; it stands
// still while the window is not active, and is not drawn at all under reduced motion (the
// text is then plain, fully opaque). A text that only grows keeps the sweep going; any other
// change starts it again from the left.
class ShimmerText : public QWidget {
  Q_OBJECT

 public:
  // Redrawn on every this many ticks of the stream frame clock (15 a second).
  static constexpr int ticksPerFrame = 2;
  static constexpr double sweepSeconds = 2.0;

  using Now = std::function<QDateTime()>;

  ShimmerText(const QString& text, const QFont& font, const QColor& baseColor,
              const QColor& highlightColor, const SystemAppearance& appearance, Now now,
              QWidget* parent = nullptr);

  void setText(const QString& text);
  void setColors(const QColor& baseColor, const QColor& highlightColor);
  const QString& text() const { return text_; }
  QDateTime startedAt() const { return startedAt_; }
  bool isSweeping() const;

  // The position of the sweep, from 0 to 1, `seconds` after it started.
  static double phase(double seconds);
  // Whether a change from `previous` to `next` keeps the sweep going.
  static bool keepsSweep(const QString& previous, const QString& next);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void updateTimer();

  QString text_;
  QColor baseColor_;
  QColor highlightColor_;
  const SystemAppearance& appearance_;
  Now now_;
  QDateTime startedAt_;
  bool sweeping_ = false;
};
