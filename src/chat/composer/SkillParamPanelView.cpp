#include "chat/composer/SkillParamPanelView.h"

#include "chat/composer/SkillParamForm.h"
#include "chat/composer/SkillParamRules.h"
#include "chat/ui/PanelSymbols.h"
#include "ui/AppFont.h"
#include "ui/ComposerColors.h"
#include "ui/FlowLayoutPublic.h"
#include "ui/KitLayout.h"
#include "ui/KitRowButton.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

using SkillParamRules::ControlKind;

namespace {

const QColor kOrange(0xFF, 0x95, 0x00);

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color) {
  auto* label = new QLabel(text);
  label->setFont(font);
  label->setTextFormat(Qt::PlainText);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  // Inside a button a label would take the button's text role and lose its colour.
  label->setForegroundRole(QPalette::WindowText);
  return label;
}

// A label followed by an orange " *" for a required input.
QLabel* makeRequiredLabel(const QString& text, bool required, const QFont& font,
                          const QColor& color) {
  auto* label = new QLabel;
  label->setFont(font);
  label->setTextFormat(Qt::RichText);
  label->setText(QStringLiteral("<span style=\"color:%1\">%2</span>")
                     .arg(color.name(QColor::HexArgb), text.toHtmlEscaped()) +
                 (required
                      ? QStringLiteral("<span style=\"color:%1\"> *</span>").arg(kOrange.name())
                      : QString()));
  return label;
}

void dim(QWidget* widget, bool dimmed) {
  if (!dimmed) {
    widget->setGraphicsEffect(nullptr);
    return;
  }
  auto* effect = new QGraphicsOpacityEffect(widget);
  effect->setOpacity(0.45);
  widget->setGraphicsEffect(effect);
}

// A scroll area as tall as its content, up to a limit.
class FittingScrollArea : public QScrollArea {
 public:
  int limit = 360;
  QSize sizeHint() const override {
    const QWidget* content = widget();
    if (!content) return {0, 0};
    const int width = viewport()->width() > 0 ? viewport()->width() : content->sizeHint().width();
    const int height = content->hasHeightForWidth() ? content->heightForWidth(width)
                                                    : content->sizeHint().height();
    return {content->sizeHint().width(), std::min(height, limit)};
  }
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    updateGeometry();
  }
};

}  // namespace

SkillParamPanelView::SkillParamPanelView(SkillParamForm& form, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), form_(form), theme_(theme) {
  setObjectName(QStringLiteral("SkillParamPanelView"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  // One point inside the card's outline, so the scrolling form never paints over it.
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setColor(ComposerColors::light().formCardShadow);
  shadow->setBlurRadius(12);
  shadow->setOffset(0, 2);
  setGraphicsEffect(shadow);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  connect(&form_, &SkillParamForm::changed, this, &SkillParamPanelView::rebuild);
  connect(&theme_, &ThemeManager::themeChanged, this, &SkillParamPanelView::rebuild);
  rebuild();
}

void SkillParamPanelView::setColumnHeight(int height) {
  columnHeight_ = height;
  if (auto* scroll = static_cast<FittingScrollArea*>(scroll_)) {
    scroll->limit = maxBodyHeight();
    scroll->setMaximumHeight(maxBodyHeight());
    scroll->updateGeometry();
  }
}

int SkillParamPanelView::maxBodyHeight() const {
  return SkillParamRules::maxBodyHeight(columnHeight_);
}

void SkillParamPanelView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  painter.fillPath(path, theme_.panelBackground());
  painter.setPen(QPen(withOpacity(theme_.currentTheme().primary, 0.25), 1));
  painter.drawPath(path);
}

void SkillParamPanelView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A new column count redraws the grid, after this layout pass rather than inside it.
  if (form_.isShown() && SkillParamRules::gridColumns(width() - 24) != shownColumns_)
    QTimer::singleShot(0, this, [this] {
      if (form_.isShown() && SkillParamRules::gridColumns(width() - 24) != shownColumns_) rebuild();
    });
}

QStringList SkillParamPanelView::shapeSignature() const {
  QStringList shape;
  for (const SceneParam& param : form_.visibleParams())
    shape.append(param.key + (SkillParamRules::showsDateClearButton(param, form_.values())
                                  ? QStringLiteral("+clear")
                                  : QString()));
  return shape;
}

void SkillParamPanelView::afterQuietWrite() {
  if (shapeSignature() != shownShape_) {
    rebuild();
    return;
  }
  const std::optional<QString> missing = form_.missingSummary();
  if (missing_) {
    missing_->setText(missing.value_or(QString()));
    missing_->setVisible(missing.has_value());
  } else if (missing) {
    rebuild();
  }
}

void SkillParamPanelView::rebuild() {
  // The focused text field keeps its focus and caret across the redraw.
  QString focusKey;
  int caret = -1;
  if (auto* edit = qobject_cast<QLineEdit*>(focusWidget()); edit && isAncestorOf(edit)) {
    focusKey = edit->property("paramKey").toString();
    caret = edit->cursorPosition();
  }
  // The old content leaves at once (a click handler of its own may still be running).
  if (content_) {
    content_->hide();
    content_->setParent(nullptr);
    content_->deleteLater();
  }
  content_ = nullptr;
  scroll_ = nullptr;
  missing_ = nullptr;
  shownShape_ = shapeSignature();
  if (!form_.isShown()) {
    hide();
    return;
  }
  content_ = new QWidget;
  auto* column = kitColumn(content_, {}, 0);
  column->addWidget(buildHeader());
  if (form_.expanded()) {
    auto* scroll = new FittingScrollArea;
    scroll->setObjectName(QStringLiteral("paramScroll"));
    scroll->limit = maxBodyHeight();
    scroll->setMaximumHeight(maxBodyHeight());
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    scroll->viewport()->setAutoFillBackground(false);
    QWidget* body = buildBody();
    body->setAutoFillBackground(false);
    scroll->setWidget(body);
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    scroll_ = scroll;
    column->addWidget(scroll);
  }
  layout()->addWidget(content_);
  content_->show();
  show();
  if (!focusKey.isEmpty()) {
    for (auto* edit : content_->findChildren<QLineEdit*>()) {
      if (edit->property("paramKey").toString() != focusKey) continue;
      edit->setFocus();
      edit->setCursorPosition(caret);
      break;
    }
  }
  update();
}

QWidget* SkillParamPanelView::buildHeader() {
  const Theme& theme = theme_.currentTheme();
  const ForcedSkill skill = *form_.skill();
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("paramHeader"));
  auto* row = kitRow(header, {12, 8, 12, 8}, 6);
  row->addWidget(panelGlyph(QStringLiteral("wand.and.stars"), theme.primary, 11, 14));
  QLabel* name = makeLabel(skill.name, appFont(13, QFont::DemiBold), theme.text);
  name->setObjectName(QStringLiteral("skillName"));
  row->addWidget(name);
  row->addWidget(makeLabel(QStringLiteral("· 指定技能"), appFont(11.5), theme.textSecondary));
  row->addStretch(1);
  if (SkillParamRules::showsFoldButton(skill)) {
    const bool expanded = form_.expanded();
    auto* fold = new KitRowButton;
    fold->setObjectName(QStringLiteral("foldButton"));
    fold->row()->setContentsMargins(0, 0, 0, 0);
    fold->row()->addWidget(
        panelGlyph(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up"),
                   theme.textSecondary, 11, 18));
    fold->setToolTip(expanded ? QStringLiteral("收起参数") : QStringLiteral("展开参数"));
    connect(fold, &QAbstractButton::clicked, this,
            [this, expanded] { form_.setExpanded(!expanded); });
    row->addWidget(fold);
  }
  auto* cancel = new KitRowButton;
  cancel->setObjectName(QStringLiteral("cancelButton"));
  cancel->row()->setContentsMargins(0, 0, 0, 0);
  cancel->row()->addWidget(panelGlyph(QStringLiteral("xmark"), theme.textSecondary, 11, 18));
  cancel->setToolTip(QStringLiteral("取消指定技能"));
  connect(cancel, &QAbstractButton::clicked, this, [this] { form_.clearForcedSkill(); });
  row->addWidget(cancel);
  return header;
}

QWidget* SkillParamPanelView::buildBody() {
  const ForcedSkill skill = *form_.skill();
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("paramBody"));
  auto* column = kitColumn(body, {12, 0, 12, 10}, 8);
  bool images = false;
  if (!skill.sourceSlots.isEmpty()) {
    for (const SceneSlot& slot : skill.sourceSlots) column->addWidget(buildSlotRow(slot));
    images = true;
  } else if (!skill.sourceImage.isEmpty()) {
    column->addWidget(buildMaterialRow());
    images = true;
  }
  if (images && !skill.params.isEmpty()) {
    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, withOpacity(theme_.currentTheme().textSecondary, 0.2));
    divider->setPalette(palette);
    column->addWidget(divider);
  }
  const int available = std::max(0, (width() > 0 ? width() : 460) - 24);
  shownColumns_ = SkillParamRules::gridColumns(available);
  auto* groups = new QVBoxLayout;
  groups->setSpacing(8);
  for (const QList<SceneParam>& row : SkillParamRules::layoutRows(form_.visibleParams()))
    groups->addWidget(buildGroup(row, available));
  column->addLayout(groups);
  const std::optional<QString> missing = form_.missingSummary();
  missing_ = makeLabel(missing.value_or(QString()), appFont(11.5), kOrange);
  missing_->setObjectName(QStringLiteral("missingLine"));
  missing_->setVisible(missing.has_value());
  column->addWidget(missing_);
  return body;
}

QWidget* SkillParamPanelView::buildCapsule(const QString& symbol, const QString& title) {
  const QColor text = theme_.currentTheme().text;
  auto* button = new KitRowButton;
  button->row()->setContentsMargins(9, 4, 9, 4);
  button->row()->setSpacing(4);
  button->row()->addWidget(panelGlyph(symbol, text, 11, 13));
  button->row()->addWidget(makeLabel(title, appFont(11, QFont::Medium), text));
  button->setFace(withOpacity(text, 0.06), {}, 11);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QWidget* SkillParamPanelView::buildSlotRow(const SceneSlot& slot) {
  const Theme& theme = theme_.currentTheme();
  const bool filled = form_.filledSlots().contains(slot.key);
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("slotRow"));
  box->setProperty("slotKey", slot.key);
  auto* row = kitRow(box, {}, 8);
  QLabel* label = makeRequiredLabel(slot.label, slot.required, appFont(11), theme.textSecondary);
  label->setFixedWidth(62);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(label);
  QWidget* local = buildCapsule(QStringLiteral("photo.on.rectangle"),
                                filled ? QStringLiteral("重选") : QStringLiteral("选图"));
  local->setObjectName(QStringLiteral("pickLocal"));
  const QString key = slot.key;
  connect(static_cast<KitRowButton*>(local), &QAbstractButton::clicked, this,
          [this, key] { form_.pickSlotImage(key); });
  row->addWidget(local);
  QWidget* history =
      buildCapsule(QStringLiteral("clock.arrow.circlepath"), QStringLiteral("设计历史"));
  history->setObjectName(QStringLiteral("pickHistory"));
  connect(static_cast<KitRowButton*>(history), &QAbstractButton::clicked, this,
          [this, key] { form_.requestHistoryImage(key); });
  row->addWidget(history);
  QLabel* status = makeLabel(SkillParamRules::slotStatusText(slot, filled), appFont(11.5),
                             filled ? theme.primary : theme.textSecondary);
  status->setObjectName(QStringLiteral("slotStatus"));
  row->addWidget(status);
  row->addStretch(1);
  return box;
}

QWidget* SkillParamPanelView::buildMaterialRow() {
  const Theme& theme = theme_.currentTheme();
  const int count = form_.attachedImageCount();
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("materialRow"));
  auto* row = kitRow(box, {}, 6);
  QLabel* label = makeLabel(QStringLiteral("素材"), appFont(11), theme.textSecondary);
  label->setFixedWidth(32);
  row->addWidget(label);
  QWidget* local = buildCapsule(QStringLiteral("photo.on.rectangle"), QStringLiteral("选图"));
  local->setObjectName(QStringLiteral("pickLocal"));
  connect(static_cast<KitRowButton*>(local), &QAbstractButton::clicked, this,
          [this] { form_.pickSlotImage(std::nullopt); });
  row->addWidget(local);
  QWidget* history =
      buildCapsule(QStringLiteral("clock.arrow.circlepath"), QStringLiteral("设计历史"));
  history->setObjectName(QStringLiteral("pickHistory"));
  connect(static_cast<KitRowButton*>(history), &QAbstractButton::clicked, this,
          [this] { form_.requestHistoryImage(std::nullopt); });
  row->addWidget(history);
  QLabel* status = makeLabel(SkillParamRules::materialStatusText(count), appFont(11.5),
                             count < 1 ? theme.textSecondary : theme.primary);
  status->setObjectName(QStringLiteral("materialStatus"));
  row->addWidget(status);
  row->addStretch(1);
  return box;
}

QWidget* SkillParamPanelView::buildGroup(const QList<SceneParam>& row, int width) {
  if (SkillParamRules::rowStandsAlone(row)) return buildCell(row.constFirst());
  auto* grid = new QWidget;
  grid->setObjectName(QStringLiteral("paramGrid"));
  auto* layout = new QGridLayout(grid);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setHorizontalSpacing(10);
  layout->setVerticalSpacing(8);
  const int columns = SkillParamRules::gridColumns(width);
  for (int i = 0; i < row.size(); ++i)
    layout->addWidget(buildCell(row[i]), i / columns, i % columns, Qt::AlignLeft | Qt::AlignTop);
  for (int c = 0; c < columns; ++c) {
    layout->setColumnStretch(c, 1);
    layout->setColumnMinimumWidth(c, std::min(176, width));
  }
  return grid;
}

QWidget* SkillParamPanelView::buildCell(const SceneParam& param) {
  auto* cell = new QWidget;
  cell->setObjectName(QStringLiteral("paramCell"));
  cell->setProperty("paramKey", param.key);
  auto* column = kitColumn(cell, {}, 4);
  column->addWidget(buildLabelRow(param));
  QWidget* control = buildControl(param);
  column->addWidget(control, 0, Qt::AlignLeft);
  return cell;
}

QWidget* SkillParamPanelView::buildLabelRow(const SceneParam& param) {
  const Theme& theme = theme_.currentTheme();
  auto* box = new QWidget;
  auto* row = kitRow(box, {}, 4);
  row->addWidget(
      makeRequiredLabel(param.label, param.required, appFont(11.5), theme.textSecondary));
  row->addStretch(1);
  if (SkillParamRules::showsDateClearButton(param, form_.values())) {
    auto* clear = new KitRowButton;
    clear->setObjectName(QStringLiteral("dateClear"));
    clear->row()->setContentsMargins(0, 0, 0, 0);
    clear->row()->addWidget(panelGlyph(QStringLiteral("xmark.circle.fill"),
                                       withOpacity(theme.textSecondary, 0.7), 11, 14));
    clear->setToolTip(QStringLiteral("清除"));
    connect(clear, &QAbstractButton::clicked, this, [this, param] {
      SkillParamForm::ParamValues values = form_.values();
      SkillParamRules::clearValue(values, param);
      form_.setValues(values);
    });
    row->addWidget(clear);
  }
  return box;
}

QWidget* SkillParamPanelView::buildControl(const SceneParam& param) {
  QWidget* control = nullptr;
  const ControlKind kind = SkillParamRules::controlKind(param.control);
  switch (kind) {
    case ControlKind::enumeration:
      control = SkillParamRules::isCompactEnum(param) ? buildEnumChips(param)
                                                      : buildMenu(param, param.options);
      break;
    case ControlKind::dynamicEnum: {
      const QList<SceneParam::Option> options = form_.dynamicOptions().value(param.key);
      control = options.isEmpty() ? buildDynamicStatus() : buildMenu(param, options);
      break;
    }
    case ControlKind::dateTime:
      control = buildDatePickers(param, true);
      break;
    case ControlKind::time:
      control = buildDatePickers(param, false);
      break;
    case ControlKind::multi:
      control = buildMultiFlow(param);
      break;
    case ControlKind::text:
      control = buildTextField(param, false);
      break;
    case ControlKind::file:
      control = buildFileRow(param);
      break;
    case ControlKind::fallback:
      control = buildTextField(param, true);
      break;
  }
  control->setProperty("paramKey", param.key);
  return control;
}

QWidget* SkillParamPanelView::buildTextField(const SceneParam& param, bool fallback) {
  auto* field = new QLineEdit;
  field->setObjectName(fallback ? QStringLiteral("fallbackField") : QStringLiteral("textField"));
  field->setProperty("paramKey", param.key);
  field->setFont(appFont(11.5));
  field->setPlaceholderText(SkillParamRules::textPlaceholder(
      param, fallback ? ControlKind::fallback : ControlKind::text));
  field->setText(SkillParamRules::firstValue(form_.values(), param.key));
  if (fallback)
    field->setFixedWidth(72);
  else
    field->setMinimumWidth(160);
  connect(field, &QLineEdit::textEdited, this, [this, param](const QString& text) {
    SkillParamForm::ParamValues values = form_.values();
    SkillParamRules::pickOption(values, param, text);
    form_.setValues(values, false);
    afterQuietWrite();
  });
  return field;
}

QWidget* SkillParamPanelView::buildOptionChip(const QString& label, bool chosen) {
  const Theme& theme = theme_.currentTheme();
  auto* chip = new KitRowButton;
  chip->setObjectName(QStringLiteral("optionChip"));
  chip->setProperty("chosen", chosen);
  chip->row()->setContentsMargins(9, 4, 9, 4);
  chip->row()->addWidget(
      makeLabel(label, appFont(11, QFont::Medium), chosen ? theme.primary : theme.textSecondary));
  chip->setFace(chosen ? withOpacity(theme.primary, 0.12) : withOpacity(theme.text, 0.06),
                chosen ? withOpacity(theme.primary, 0.35) : QColor(Qt::transparent), 11);
  chip->setCursor(Qt::PointingHandCursor);
  return chip;
}

QWidget* SkillParamPanelView::buildEnumChips(const SceneParam& param) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("enumChips"));
  auto* flow = new FlowLayoutPublic(box, 6);
  flow->setContentsMargins(0, 0, 0, 0);
  const QString current = SkillParamRules::firstValue(form_.values(), param.key);
  for (const SceneParam::Option& option : param.options) {
    const bool chosen = option.value == current;
    auto* chip = static_cast<KitRowButton*>(buildOptionChip(option.label, chosen));
    chip->setProperty("optionValue", option.value);
    chip->setToolTip(SkillParamRules::enumChipHelpText(param, option));
    connect(chip, &QAbstractButton::clicked, this, [this, param, chosen, value = option.value] {
      SkillParamForm::ParamValues values = form_.values();
      SkillParamRules::toggleSingleOption(values, param, chosen, value);
      form_.setValues(values);
    });
    flow->addWidget(chip);
  }
  return box;
}

QWidget* SkillParamPanelView::buildMultiFlow(const SceneParam& param) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("multiChips"));
  auto* flow = new FlowLayoutPublic(box, 6);
  flow->setContentsMargins(0, 0, 0, 0);
  const QStringList chosenValues = form_.values().value(param.key);
  for (const SceneParam::Option& option : param.options) {
    auto* chip = static_cast<KitRowButton*>(
        buildOptionChip(option.label, chosenValues.contains(option.value)));
    chip->setProperty("optionValue", option.value);
    connect(chip, &QAbstractButton::clicked, this, [this, param, value = option.value] {
      SkillParamForm::ParamValues values = form_.values();
      SkillParamRules::toggleMultiOption(values, param, value);
      form_.setValues(values);
    });
    flow->addWidget(chip);
  }
  box->setMinimumWidth(200);
  return box;
}

QWidget* SkillParamPanelView::buildMenu(const SceneParam& param,
                                        const QList<SceneParam::Option>& options) {
  auto* menu = new QComboBox;
  menu->setObjectName(QStringLiteral("optionMenu"));
  menu->setFont(appFont(11.5));
  const QList<SceneParam::Option> entries = SkillParamRules::menuEntries(param, options);
  const QString current = SkillParamRules::firstValue(form_.values(), param.key);
  int selected = 0;
  for (int i = 0; i < entries.size(); ++i) {
    menu->addItem(entries[i].label, entries[i].value);
    if (i > 0 && entries[i].value == current) selected = i;
  }
  menu->setCurrentIndex(selected);
  connect(menu, &QComboBox::activated, this, [this, param, menu](int index) {
    SkillParamForm::ParamValues values = form_.values();
    SkillParamRules::pickOption(values, param, menu->itemData(index).toString());
    form_.setValues(values);
  });
  return menu;
}

QWidget* SkillParamPanelView::buildDynamicStatus() {
  const QColor secondary = theme_.currentTheme().textSecondary;
  const SkillParamRules::DynamicState state = form_.dynamicState();
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("dynamicStatus"));
  box->setFixedHeight(20);
  auto* row = kitRow(box, {}, 5);
  const QString symbol = SkillParamRules::dynamicStatusSymbol(state);
  if (symbol.isEmpty())
    row->addWidget(new SpinnerView(10, secondary));
  else
    row->addWidget(panelGlyph(symbol, secondary, 11, 14));
  QLabel* text = makeLabel(SkillParamRules::dynamicStatusText(state), appFont(11), secondary);
  text->setObjectName(QStringLiteral("dynamicStatusText"));
  row->addWidget(text);
  return box;
}

QWidget* SkillParamPanelView::buildFileRow(const SceneParam& param) {
  const Theme& theme = theme_.currentTheme();
  const QString name =
      SkillParamRules::fileDisplayName(SkillParamRules::firstValue(form_.values(), param.key));
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("fileRow"));
  auto* row = kitRow(box, {}, 6);
  const bool empty = name.isEmpty();
  const QColor fg = empty ? theme.textSecondary : theme.text;
  auto* chip = new KitRowButton;
  chip->setObjectName(QStringLiteral("fileChip"));
  chip->row()->setContentsMargins(9, 4, 9, 4);
  chip->row()->setSpacing(4);
  chip->row()->addWidget(
      panelGlyph(empty ? QStringLiteral("paperclip") : QStringLiteral("doc.fill"), fg, 11, 13));
  QLabel* label =
      makeLabel(empty ? QStringLiteral("选择文件") : name, appFont(11, QFont::Medium), fg);
  label->setObjectName(QStringLiteral("fileName"));
  label->setText(QFontMetrics(label->font()).elidedText(label->text(), Qt::ElideMiddle, 200));
  chip->row()->addWidget(label);
  chip->setFace(withOpacity(theme.text, 0.06),
                empty ? withOpacity(theme.text, 0.12) : withOpacity(theme.primary, 0.45), 11);
  chip->setToolTip(SkillParamRules::fileHelpText(param));
  chip->setCursor(Qt::PointingHandCursor);
  connect(chip, &QAbstractButton::clicked, this, [this, param] { form_.pickParamFile(param); });
  row->addWidget(chip);
  if (!empty) {
    auto* clear = new KitRowButton;
    clear->setObjectName(QStringLiteral("fileClear"));
    clear->row()->setContentsMargins(0, 0, 0, 0);
    clear->row()->addWidget(panelGlyph(QStringLiteral("xmark.circle.fill"),
                                       withOpacity(theme.textSecondary, 0.7), 11, 14));
    clear->setToolTip(QStringLiteral("取消选择"));
    connect(clear, &QAbstractButton::clicked, this, [this, param] { form_.clearParamFile(param); });
    row->addWidget(clear);
  }
  row->addStretch(1);
  return box;
}

QWidget* SkillParamPanelView::buildDatePickers(const SceneParam& param, bool withDate) {
  static const QLocale pickerLocale(QStringLiteral("sv_SE"));
  const ControlKind kind = withDate ? ControlKind::dateTime : ControlKind::time;
  const QString current = SkillParamRules::firstValue(form_.values(), param.key);
  const QDateTime shown = SkillParamRules::pickerDate(current, kind, form_.now());
  auto* box = new QWidget;
  box->setObjectName(withDate ? QStringLiteral("dateTimePickers") : QStringLiteral("timePicker"));
  auto* row = kitRow(box, {}, 5);
  QDateEdit* dateEdit = nullptr;
  if (withDate) {
    dateEdit = new QDateEdit(shown.date());
    dateEdit->setObjectName(QStringLiteral("datePicker"));
    dateEdit->setLocale(pickerLocale);
    dateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dateEdit->setFont(appFont(11.5));
    row->addWidget(dateEdit);
  }
  auto* timeEdit = new QTimeEdit(shown.time());
  timeEdit->setObjectName(QStringLiteral("clockPicker"));
  timeEdit->setLocale(pickerLocale);
  timeEdit->setDisplayFormat(QStringLiteral("HH:mm"));
  timeEdit->setFont(appFont(11.5));
  row->addWidget(timeEdit);
  const bool empty = current.isEmpty();
  if (dateEdit) dim(dateEdit, empty);
  dim(timeEdit, empty);
  // Either picker writes the whole moment: a new day keeps the clock, a new clock the day.
  const auto write = [this, param, kind, dateEdit, timeEdit, shown] {
    const QDate day = dateEdit ? dateEdit->date() : shown.date();
    SkillParamForm::ParamValues values = form_.values();
    SkillParamRules::setDateValue(values, param, QDateTime(day, timeEdit->time()), kind);
    form_.setValues(values, false);
    if (dateEdit) dim(dateEdit, false);
    dim(timeEdit, false);
    afterQuietWrite();
  };
  if (dateEdit) connect(dateEdit, &QDateEdit::dateChanged, this, write);
  connect(timeEdit, &QTimeEdit::timeChanged, this, write);
  return box;
}
