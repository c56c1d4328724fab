#include "features/accesskeys/CliKeyViewKit.h"

#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/RoundedFrame.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace CliKeyViewKit {

QColor riskColor(CliKeyScope::Risk risk, const Theme& theme, const SystemColors& system) {
  switch (risk) {
    case CliKeyScope::Risk::safe:
      return theme.primary;
    case CliKeyScope::Risk::caution:
      return system.orange;
    case CliKeyScope::Risk::danger:
      return system.red;
    case CliKeyScope::Risk::billed:
      return system.purple;
  }
  return system.red;
}

const SystemColors& systemColors(const ThemeManager& theme) {
  return SystemColors::forDarkMode(theme.isDarkMode());
}

QWidget* warningLine(const QString& message, const QColor& symbolColor, const QColor& textColor,
                     qreal size, QWidget* parent) {
  auto* line = new QWidget(parent);
  auto* row = kitRow(line, {}, 6);
  row->addWidget(
      kitSymbol(QStringLiteral("exclamationmark.triangle.fill"), symbolColor, int(size) + 1, line),
      0, Qt::AlignTop);
  row->addWidget(kitLabel(message, appFont(size), textColor, line, true), 1);
  return line;
}

}  // namespace CliKeyViewKit

void CliTintBox::setLook(const QColor& fill, const QColor& stroke, qreal radius, bool capsule) {
  fill_ = fill;
  stroke_ = stroke;
  radius_ = radius;
  capsule_ = capsule;
  update();
}

void CliTintBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintRoundedFrame(painter, rect(), capsule_ ? (height() - 1) / 2.0 : radius_, fill_, stroke_);
}

namespace {

// The 15-point check box of a toggle.
class ScopeCheckBox : public QWidget {
 public:
  ScopeCheckBox(bool on, const QColor& risk, const QColor& text, QWidget* parent)
      : QWidget(parent), on_(on), risk_(risk), text_(text) {
    setFixedSize(15, 15);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
    QPainterPath path;
    path.addRoundedRect(box, 4, 4);
    if (on_) painter.fillPath(path, risk_);
    painter.setPen(QPen(on_ ? risk_ : withOpacity(text_, 0.25), 1.2));
    painter.drawPath(path);
    if (on_) {
      const QIcon mark = Icons::icon(QStringLiteral("checkmark"), Qt::white, 11);
      mark.paint(&painter, rect().adjusted(2, 2, -2, -2));
    }
  }

 private:
  bool on_;
  QColor risk_;
  QColor text_;
};

QWidget* tagChip(const QString& tag, const QColor& risk, QWidget* parent) {
  auto* chip = new CliTintBox(parent);
  chip->setLook(withOpacity(risk, 0.15), QColor(), 0, true);
  auto* layout = new QHBoxLayout(chip);
  layout->setContentsMargins(5, 1, 5, 1);
  layout->addWidget(kitLabel(tag, kitFont(KitTextStyle::caption2, QFont::Medium), risk, chip));
  chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  return chip;
}

}  // namespace

CliScopeToggle::CliScopeToggle(Form form, const CliKeyScope& scope,
                               const std::optional<QString>& tag, bool on, const QColor& risk,
                               const Theme& theme, QWidget* parent)
    : QAbstractButton(parent), scope_(scope), on_(on), risk_(risk), text_(theme.text) {
  setCheckable(false);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(scope.title);
  setToolTip(scope.title + QStringLiteral("：") + scope.detail);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);

  auto* row = kitRow(this, {8, 7, 8, 7}, 7);
  auto* boxColumn = new QVBoxLayout();
  boxColumn->setContentsMargins(0, 1, 0, 0);
  boxColumn->addWidget(new ScopeCheckBox(on, risk, theme.text, this));
  boxColumn->addStretch();
  row->addLayout(boxColumn);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(3);
  if (form == Form::checkRow) {
    auto* titleLine = new QHBoxLayout();
    titleLine->setSpacing(6);
    titleLine->addWidget(
        kitLabel(scope.title, kitFont(KitTextStyle::callout, QFont::Medium), theme.text, this));
    if (tag) titleLine->addWidget(tagChip(*tag, risk, this));
    titleLine->addStretch();
    texts->addLayout(titleLine);
  } else if (tag) {
    auto* tagLine = new QHBoxLayout();
    tagLine->addWidget(tagChip(*tag, risk, this));
    tagLine->addStretch();
    texts->addLayout(tagLine);
  }
  if (!scope.detail.isEmpty()) {
    QLabel* detail =
        kitLabel(scope.detail, kitFont(KitTextStyle::footnote), theme.textSecondary, this, true);
    detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (form == Form::gridCell) detail->setMaximumHeight(detail->fontMetrics().lineSpacing() * 3);
    texts->addWidget(detail);
  }
  texts->addStretch();
  row->addLayout(texts, 1);
  for (QWidget* child : findChildren<QWidget*>())
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize CliScopeToggle::sizeHint() const {
  return layout()->sizeHint();
}

QSize CliScopeToggle::minimumSizeHint() const {
  return layout()->minimumSize();
}

int CliScopeToggle::heightForWidth(int width) const {
  return layout()->totalHeightForWidth(width);
}

void CliScopeToggle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintRoundedFrame(painter, rect(), 7, on_ ? withOpacity(risk_, 0.07) : withOpacity(text_, 0.03),
                    on_ ? withOpacity(risk_, 0.35) : QColor());
}
