#include "chat/composer/PersonaDocMentionPopup.h"

#include "chat/composer/PersonaDocMentionModel.h"
#include "ui/AppFont.h"
#include "ui/ComposerColors.h"
#include "ui/Icons.h"
#include "ui/KitElidedText.h"
#include "ui/KitLayout.h"
#include "ui/KitLayoutClear.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// A row of the list: the whole padded rectangle takes the click; the highlight is painted
// behind its children.
class PersonaDocRowWidget : public QWidget {
 public:
  PersonaDocRowWidget(std::function<void()> onClick, QColor fill, QWidget* parent)
      : QWidget(parent), onClick_(std::move(onClick)), fill_(fill) {
    setObjectName(QStringLiteral("PersonaDocRow"));
    setCursor(Qt::PointingHandCursor);
  }
  bool highlighted() const { return fill_.alpha() > 0; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!highlighted()) return;
    QPainter painter(this);
    painter.fillRect(rect(), fill_);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
      onClick_();
  }

 private:
  std::function<void()> onClick_;
  QColor fill_;
};

}  // namespace

PersonaDocMentionPopup::PersonaDocMentionPopup(PersonaDocMentionModel& model,
                                               std::function<void(const PersonaDocRef&)> onSelect,
                                               ThemeManager& theme, QWidget* parent)
    : ComposerPopupFrame(parent), model_(model), onSelect_(std::move(onSelect)), theme_(theme) {
  setObjectName(QStringLiteral("PersonaDocMentionPopup"));
  auto* column = kitColumn(this, {}, 0);
  auto* header = kitRow(nullptr, {12, 8, 12, 6}, 6);
  icon_ = new QLabel(this);
  title_ = new QLabel(QStringLiteral("指定分身资料"), this);
  QFont titleFont = font();
  titleFont.setWeight(QFont::Medium);
  title_->setFont(titleFont);
  spinner_ = new SpinnerView(10, theme_.currentTheme().textSecondary, this);
  hint_ = new QLabel(QStringLiteral("↑↓ 选择   ↩ 确认   Esc 关闭"), this);
  hint_->setFont(appFont(15));
  header->addWidget(icon_);
  header->addWidget(title_);
  header->addWidget(spinner_);
  header->addStretch(1);
  header->addWidget(hint_);
  column->addLayout(header);
  column->addWidget(divider(0));
  rowsLayout_ = kitColumn(nullptr, {}, 0);
  column->addLayout(rowsLayout_);
  noteDivider_ = divider(0);
  column->addWidget(noteDivider_);
  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("PersonaDocNote"));
  note_->setFont(appFont(15));
  note_->setContentsMargins(12, 8, 12, 8);
  note_->setWordWrap(true);
  column->addWidget(note_);

  restingMargins_ = contentsMargins();
  fade_ = new QGraphicsOpacityEffect(this);
  fade_->setOpacity(1);
  fade_->setEnabled(false);
  setGraphicsEffect(fade_);
  transition_ = new QVariantAnimation(this);
  transition_->setDuration(transitionMSecs);
  transition_->setStartValue(0.0);
  transition_->setEndValue(1.0);
  transition_->setEasingCurve(QEasingCurve::OutCubic);
  connect(transition_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { stepTransition(value.toReal()); });
  connect(transition_, &QVariantAnimation::finished, this, [this] {
    fade_->setEnabled(false);
    setContentsMargins(restingMargins_);
    setMaximumHeight(QWIDGETSIZE_MAX);
    if (!shown_) hide();
  });
  setVisible(false);

  connect(&model_, &PersonaDocMentionModel::changed, this, &PersonaDocMentionPopup::sync);
  connect(&theme_, &ThemeManager::themeChanged, this, &PersonaDocMentionPopup::sync);
  sync();
}

bool PersonaDocMentionPopup::isTransitioning() const {
  return transition_->state() == QAbstractAnimation::Running;
}

qreal PersonaDocMentionPopup::opacity() const {
  return fade_->isEnabled() ? fade_->opacity() : (isVisible() ? 1.0 : 0.0);
}

void PersonaDocMentionPopup::setShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  // A transition still running turns round from where it is; otherwise it starts at its end.
  const bool turning = isTransitioning();
  transition_->stop();
  fade_->setEnabled(true);
  if (shown) {
    show();
    // The height stays what the content needs; the card moves up into it.
    setMaximumHeight(sizeHint().height());
    transition_->setDirection(QAbstractAnimation::Forward);
  } else {
    setContentsMargins(restingMargins_);
    transition_->setDirection(QAbstractAnimation::Backward);
  }
  if (!turning) {
    transition_->setCurrentTime(shown ? 0 : transition_->duration());
    stepTransition(shown ? 0.0 : 1.0);
  }
  transition_->start();
}

void PersonaDocMentionPopup::stepTransition(qreal progress) {
  fade_->setOpacity(progress);
  if (!shown_) return;
  const int rise = qRound((1.0 - progress) * slideDistance);
  setContentsMargins(restingMargins_.left(), restingMargins_.top() + rise, restingMargins_.right(),
                     restingMargins_.bottom());
}

QList<QWidget*> PersonaDocMentionPopup::rows() const {
  return findChildren<QWidget*>(QStringLiteral("PersonaDocRow"), Qt::FindDirectChildrenOnly);
}

QWidget* PersonaDocMentionPopup::divider(int inset) {
  auto* line = new QWidget(this);
  line->setObjectName(QStringLiteral("PersonaDocDivider"));
  line->setFixedHeight(1);
  line->setContentsMargins(inset, 0, 0, 0);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(inset, 0, 0, 0);
  auto* stroke = new QWidget(line);
  ComposerColors::setFill(stroke, ComposerColors::light().listDivider);
  row->addWidget(stroke);
  return line;
}

void PersonaDocMentionPopup::sync() {
  const Theme& colours = theme_.currentTheme();
  setShown(model_.isPopupVisible());
  icon_->setPixmap(Icons::pixmap(QStringLiteral("person.text.rectangle"), colours.accent, 11,
                                 devicePixelRatioF()));
  ComposerColors::setTextColour(title_, colours.textSecondary);
  ComposerColors::setTextColour(hint_, withOpacity(colours.textSecondary, 0.45));
  ComposerColors::setTextColour(note_, colours.textSecondary);
  spinner_->setColor(colours.textSecondary);
  spinner_->setVisible(model_.loading());

  kitClearLayout(rowsLayout_);
  const QList<PersonaDocRef>& candidates = model_.candidates();
  for (int i = 0; i < candidates.size(); ++i) {
    rowsLayout_->addWidget(makeRow(candidates.at(i), i == model_.selectedIndex(), i));
    if (i + 1 < candidates.size()) rowsLayout_->addWidget(divider(12));
  }
  const std::optional<QString>& message = model_.message();
  note_->setVisible(message.has_value());
  note_->setText(message.value_or(QString()));
  noteDivider_->setVisible(message.has_value() && !candidates.isEmpty());
}

QWidget* PersonaDocMentionPopup::makeRow(const PersonaDocRef& ref, bool selected, int index) {
  const Theme& colours = theme_.currentTheme();
  auto* row = new PersonaDocRowWidget(
      [this, ref] {
        if (onSelect_) onSelect_(ref);
      },
      selected ? withOpacity(colours.accent, 0.10) : QColor(Qt::transparent), this);
  row->setProperty("rowIndex", index);
  row->setAccessibleName(ref.fileName);
  auto* layout = kitRow(row, {12, 6, 12, 6}, 8);
  auto* symbol = new QLabel(row);
  symbol->setFixedWidth(30);
  symbol->setAlignment(Qt::AlignCenter);
  symbol->setPixmap(
      Icons::pixmap(QStringLiteral("doc.text"), colours.textSecondary, 11, devicePixelRatioF()));
  auto* texts = kitColumn(nullptr, {}, 1);
  auto* name = new QLabel(row);
  name->setObjectName(QStringLiteral("PersonaDocName"));
  name->setTextFormat(Qt::PlainText);
  name->setText(ref.fileName);
  name->setFont(appFont(15));
  ComposerColors::setTextColour(name, colours.text);
  // A document's name is the user's file name: it is cut at the popup's edge, whole in its
  // tooltip, rather than widening the popup past the composer.
  kitElideLabel(name);
  texts->addWidget(name);
  if (ref.updatedAt) {
    auto* time = new QLabel(row);
    time->setObjectName(QStringLiteral("PersonaDocTime"));
    time->setTextFormat(Qt::PlainText);
    time->setText(QStringLiteral("更新于 ") + personaDocShortTime(*ref.updatedAt));
    time->setFont(appFont(15));
    ComposerColors::setTextColour(time, colours.textSecondary);
    texts->addWidget(time);
  }
  layout->addWidget(symbol);
  layout->addLayout(texts);
  layout->addStretch(1);
  return row;
}
