#include "ui/KitText.h"

#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"

#include <QLabel>
#include <QPainter>

QFont kitFont(KitTextStyle style, QFont::Weight weight, KitTextScale scale) {
  const bool roomy = scale == KitTextScale::roomy;
  switch (style) {
    case KitTextStyle::body:
      return appFont(roomy ? 14 : 13, weight);
    case KitTextStyle::callout:
      return appFont(roomy ? 13 : 12, weight);
    case KitTextStyle::subheadline:
      return appFont(roomy ? 12 : 11, weight);
    case KitTextStyle::footnote:
      return appFont(roomy ? 11 : 10, weight);
    case KitTextStyle::headline:
      return appFont(roomy ? 14 : 13, weight == QFont::Normal ? QFont::DemiBold : weight);
    case KitTextStyle::title3:
      return appFont(roomy ? 17 : 15, weight);
    case KitTextStyle::caption2:
      return appFont(roomy ? 10 : 9, weight);
    case KitTextStyle::largeTitle:
      return appFont(26, weight);
  }
  return appFont(13, weight);
}

void kitSetTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  palette.setColor(QPalette::ButtonText, colour);
  widget->setPalette(palette);
}

QLabel* kitLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent,
                 bool wraps) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setWordWrap(wraps);
  if (colour.isValid()) kitSetTextColour(label, colour);
  return label;
}

QLabel* kitLabel(const QString& text, KitTextStyle style, const QColor& colour, QWidget* parent,
                 bool wraps) {
  return kitLabel(text, kitFont(style), colour, parent, wraps);
}

void kitFollowTextColour(QWidget* widget, ThemeManager& theme, KitThemeColour colour) {
  // One observer per widget: a new colour replaces the old one.
  QObject::disconnect(&theme, &ThemeManager::themeChanged, widget, nullptr);
  const auto apply = [widget, &theme, colour = std::move(colour)] {
    kitSetTextColour(widget, colour(theme.currentTheme()));
  };
  apply();
  QObject::connect(&theme, &ThemeManager::themeChanged, widget, apply);
}

void kitFollowBackground(QWidget* widget, ThemeManager& theme) {
  widget->setAutoFillBackground(true);
  const auto apply = [widget, &theme] {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, theme.currentTheme().background);
    widget->setPalette(palette);
  };
  apply();
  QObject::connect(&theme, &ThemeManager::themeChanged, widget, apply);
}

QLabel* kitLabel(const QString& text, const QFont& font, ThemeManager& theme, KitThemeColour colour,
                 QWidget* parent, bool wraps) {
  QLabel* label = kitLabel(text, font, QColor(), parent, wraps);
  kitFollowTextColour(label, theme, std::move(colour));
  return label;
}

QLabel* kitSymbol(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

void kitSetSymbol(QLabel* label, const QString& name, const QColor& colour, int size, int box) {
  label->setPixmap(Icons::pixmap(name, colour, size, label->devicePixelRatioF()));
  const int side = box > 0 ? box : size;
  label->setFixedSize(side, side);
}

QLabel* kitSymbol(const QString& name, const QColor& colour, int size, QWidget* parent, int box) {
  QLabel* label = kitSymbol(parent);
  kitSetSymbol(label, name, colour, size, box);
  return label;
}

namespace {

class KitLine : public QWidget {
 public:
  KitLine(std::function<QColor()> colour, QWidget* parent)
      : QWidget(parent), colour_(std::move(colour)) {}

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_()); }

 private:
  std::function<QColor()> colour_;
};

}  // namespace

QWidget* kitDivider(std::function<QColor()> colour, Qt::Orientation orientation, QWidget* parent) {
  auto* line = new KitLine(std::move(colour), parent);
  if (orientation == Qt::Horizontal)
    line->setFixedHeight(1);
  else
    line->setFixedWidth(1);
  return line;
}
