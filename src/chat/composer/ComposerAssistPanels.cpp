#include "chat/composer/ComposerAssistPanels.h"

#include "chat/composer/ComposerCapsule.h"
#include "chat/composer/ComposerInputAssist.h"
#include "chat/composer/ComposerModel.h"
#include "ui/ComposerColors.h"
#include "ui/Icons.h"
#include "ui/KitButton.h"
#include "ui/KitChip.h"
#include "ui/KitLayout.h"
#include "ui/KitLayoutClear.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

KitButton* assistCloseButton(const QString& tip, QWidget* parent) {
  auto* button = KitButton::iconButton(QStringLiteral("xmark"), tip, parent);
  button->setButtonSize(KitButton::Size::small);
  // An 18-point button inside the focus ring's room, as small as the panel's header line.
  button->setFixedSize(22, 22);
  return button;
}

}  // namespace

ComposerAssistPanels::ComposerAssistPanels(ComposerInputAssist& assist, ComposerModel& composer,
                                           ThemeManager& theme, QWidget* parent)
    : QWidget(parent), assist_(assist), composer_(composer), theme_(theme) {
  setObjectName(QStringLiteral("ComposerAssistPanels"));
  auto* column = kitColumn(this, {12, 0, 12, 0}, 6);

  fields_ = new ComposerCapsule(12, this);
  fields_->setObjectName(QStringLiteral("AssistPanel"));
  auto* fieldsColumn = kitColumn(fields_, {12, 10, 12, 10}, 8);
  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  fieldsIcon_ = new QLabel(fields_);
  fieldsTitle_ = new QLabel(fields_);
  fieldsClose_ = assistCloseButton(QStringLiteral("关闭建议"), fields_);
  header->addWidget(fieldsIcon_);
  header->addWidget(fieldsTitle_);
  header->addStretch(1);
  header->addWidget(fieldsClose_);
  fieldsColumn->addLayout(header);
  recognised_ = new QLabel(fields_);
  recognised_->setWordWrap(true);
  recognised_->setTextFormat(Qt::RichText);
  fieldsColumn->addWidget(recognised_);
  missingRow_ = new QWidget(fields_);
  missingLayout_ = kitRow(missingRow_, {}, 6);
  fieldsColumn->addWidget(missingRow_);
  column->addWidget(fields_);

  pill_ = new ComposerCapsule(12, this);
  pill_->setObjectName(QStringLiteral("AssistPanel"));
  auto* pillRow = kitRow(pill_, {12, 8, 12, 8}, 6);
  pillIcon_ = new QLabel(pill_);
  pillTitle_ = new QLabel(pill_);
  auto* dot = new QLabel(QStringLiteral("·"), pill_);
  dot->setObjectName(QStringLiteral("Secondary"));
  auto* undo = new KitButton(QStringLiteral("撤销"), KitButton::Kind::text, pill_);
  undo->setButtonSize(KitButton::Size::small);
  undo->setToolTip(QStringLiteral("恢复优化前的原文"));
  undo_ = undo;
  pillClose_ = assistCloseButton(QStringLiteral("收起提示"), pill_);
  pillRow->addWidget(pillIcon_);
  pillRow->addWidget(pillTitle_);
  pillRow->addWidget(dot);
  pillRow->addWidget(undo_);
  pillRow->addStretch(1);
  pillRow->addWidget(pillClose_);
  column->addWidget(pill_);

  connect(fieldsClose_, &QAbstractButton::clicked, &assist_, &ComposerInputAssist::closeResult);
  connect(undo_, &QAbstractButton::clicked, &assist_, &ComposerInputAssist::undo);
  connect(pillClose_, &QAbstractButton::clicked, this, [this] {
    composer_.dismissAssistUndo();
    refresh();
  });
  connect(&assist_, &ComposerInputAssist::changed, this, &ComposerAssistPanels::refresh);
  // The user's own edit retires the pill.
  connect(&composer_, &ComposerModel::inputTextChanged, this, &ComposerAssistPanels::refresh);
  connect(&theme_, &ThemeManager::themeChanged, this, [this] {
    restyle();
    refresh();
  });
  restyle();
  refresh();
}

QList<QAbstractButton*> ComposerAssistPanels::missingChips() const {
  return missingRow_->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
}

void ComposerAssistPanels::restyle() {
  const Theme& colours = theme_.currentTheme();
  for (auto* panel : {fields_, pill_}) {
    static_cast<ComposerCapsule*>(panel)->setColours(colours.surfaceBackground,
                                                     withOpacity(colours.primary, 0.2));
    for (QLabel* label : panel->findChildren<QLabel*>())
      ComposerColors::setTextColour(label, label->objectName() == QLatin1String("Secondary")
                                               ? colours.textSecondary
                                               : colours.text);
  }
  fieldsIcon_->setPixmap(
      Icons::pixmap(QStringLiteral("sparkles"), colours.primary, 11, devicePixelRatioF(), 2.5));
}

void ComposerAssistPanels::refresh() {
  const Theme& colours = theme_.currentTheme();
  const std::optional<InputAssistResult>& result = assist_.result();
  fields_->setVisible(result.has_value());
  if (result) {
    const bool missing = !result->missingFields.isEmpty();
    fieldsTitle_->setText(missing ? QStringLiteral("补充这几项更准确：")
                                  : QStringLiteral("信息已齐，可直接发送"));
    QString run;
    if (!result->filledFields.isEmpty()) {
      const QString secondary = colours.textSecondary.name();
      run = QStringLiteral("<span style='color:%1'>已识别：</span>").arg(secondary);
      bool first = true;
      for (const InputAssistField& field : result->filledFields) {
        if (!first)
          run += QStringLiteral("<span style='color:%1'>&nbsp;&nbsp;·&nbsp;&nbsp;</span>")
                     .arg(withOpacity(colours.textSecondary, 0.6).name(QColor::HexArgb));
        first = false;
        run += QStringLiteral("<span style='color:%1'>%2 </span>%3")
                   .arg(secondary, field.label.toHtmlEscaped(), field.value.toHtmlEscaped());
      }
    }
    recognised_->setText(run);
    recognised_->setVisible(!run.isEmpty());
    // Later, and out of the row at once: the clicked chip may be what asked for this refresh.
    kitRetireLayoutWidgets(missingLayout_);
    for (const InputAssistMissingField& field : result->missingFields) {
      auto* chip = new KitChip(field.label, missingRow_);
      chip->setObjectName(QStringLiteral("Chip"));
      const QString label = field.label;
      connect(chip, &QAbstractButton::clicked, &assist_,
              [this, label] { assist_.applyField(label); });
      missingLayout_->addWidget(chip);
    }
    auto* hint = new QLabel(QStringLiteral("点击直接输入"), missingRow_);
    hint->setObjectName(QStringLiteral("Secondary"));
    ComposerColors::setTextColour(hint, colours.textSecondary);
    missingLayout_->addWidget(hint);
    missingLayout_->addStretch(1);
    missingRow_->setVisible(missing);
  }

  const AssistUndo& undo = composer_.assistUndo;
  pill_->setVisible(undo.original.has_value());
  const bool refill = undo.kind == AssistUndo::Kind::refill;
  pillTitle_->setText(refill ? QStringLiteral("已填入原提问") : QStringLiteral("已优化"));
  pillIcon_->setPixmap(Icons::pixmap(refill ? QStringLiteral("pencil") : QStringLiteral("sparkles"),
                                     colours.primary, 11, devicePixelRatioF(), 2.5));
  setVisible(fields_->isVisibleTo(this) || pill_->isVisibleTo(this));
}
