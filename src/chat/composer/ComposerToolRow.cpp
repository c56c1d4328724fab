#include "chat/composer/ComposerToolRow.h"

#include "chat/composer/ComposerInputAssist.h"
#include "chat/composer/ComposerModel.h"
#include "chat/composer/ComposerModelChoice.h"
#include "chat/composer/ComposerRules.h"
#include "chat/composer/ComposerSkills.h"
#include "chat/composer/ModelPickerView.h"
#include "chat/composer/SkillPickerView.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ConversationService.h"
#include "state/AppState.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/KitPopover.h"
#include "ui/KitSheet.h"
#include "ui/KitSymbolButton.h"
#include "ui/ThemeManager.h"

#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int kMenuWidth = 284;
// The kit's popover puts this much room between its panel's edge and the content.
constexpr int kPopoverInset = 8;
// The popover has gone by then, so a sheet or a file panel opens over a calm window.
constexpr int kAfterMenuMs = 150;

QColor toolAlpha(QColor colour, qreal alpha) {
  colour.setAlphaF(float(alpha));
  return colour;
}

// A round tool button of the toolbar, 28 points square: a symbol alone, or a smaller one on a
// disc. Its look is asked from the theme at every paint, so a theme switch needs only a repaint.
KitSymbolButton::Look roundLook(const QString& symbol, const QColor& colour,
                                const QColor& fill = Qt::transparent, qreal lineWidth = 2) {
  KitSymbolButton::Look look;
  look.symbol = symbol;
  look.colour = colour;
  look.face = fill;
  look.faceShape = KitSymbolButton::Face::disc;
  look.inset = 0.5;
  look.symbolSize = fill.alpha() > 0 ? 14 : 17;
  look.height = 28;
  look.minWidth = 28;
  look.lineWidth = lineWidth;
  look.disabledOpacity = 0.4;
  return look;
}

KitSymbolButton* roundButton(std::function<KitSymbolButton::Look()> look, QWidget* parent) {
  auto* button = new KitSymbolButton(parent);
  button->setFocusPolicy(Qt::NoFocus);
  button->setLookSource(std::move(look));
  return button;
}

}  // namespace

ModelPickerButton::ModelPickerButton(ThemeManager& theme, QWidget* parent)
    : QAbstractButton(parent), theme_(theme) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  QFont small = font();
  small.setPointSizeF(11 * 0.75);
  small.setWeight(QFont::Medium);
  setFont(small);
  connect(this, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
}

QSize ModelPickerButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // dot, spacing, text, spacing, chevron, and the capsule's padding
  return {9 + 6 + 5 + metrics.horizontalAdvance(text()) + 5 + 9 + 9, metrics.height() + 10};
}

void ModelPickerButton::paintEvent(QPaintEvent*) {
  const Theme& colours = theme_.currentTheme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath capsule;
  capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
  painter.fillPath(capsule, toolAlpha(colours.text, 0.05));
  painter.setPen(QPen(toolAlpha(colours.text, 0.10), 1));
  painter.drawPath(capsule);
  qreal x = 9;
  const qreal mid = box.center().y();
  painter.setPen(Qt::NoPen);
  painter.setBrush(colours.primary);
  painter.drawEllipse(QRectF(x, mid - 3, 6, 6));
  x += 6 + 5;
  painter.setPen(colours.text);
  const int advance = QFontMetrics(font()).horizontalAdvance(text());
  painter.drawText(QRectF(x, 0, advance + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  x += advance + 5;
  Icons::paint(painter, QStringLiteral("chevron.down"), QRectF(x, mid - 4.5, 9, 9),
               colours.textSecondary, 3);
}

ComposerToolRow::ComposerToolRow(Parts parts, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)) {
  setObjectName(QStringLiteral("ComposerToolRow"));
  ThemeManager& theme = parts_.theme;
  const auto secondarySymbol = [&theme](const QString& symbol) {
    return [&theme, symbol] { return roundLook(symbol, theme.currentTheme().textSecondary); };
  };
  row_ = kitRow(this, {10, 0, 12, 6}, 8);

  attachment_ = roundButton(
      [&theme] {
        return roundLook(QStringLiteral("plus"), theme.currentTheme().textSecondary,
                         toolAlpha(theme.currentTheme().text, 0.05));
      },
      this);
  attachment_->setAccessibleName(QStringLiteral("添加附件"));
  attachment_->setToolTip(QStringLiteral("添加附件"));
  chipSlot_ = new QWidget(this);
  auto* chipLayout = new QHBoxLayout(chipSlot_);
  chipLayout->setContentsMargins(0, 0, 0, 0);
  chipSlot_->hide();
  assist_ = roundButton(secondarySymbol(QStringLiteral("sparkles")), this);
  assist_->setToolTip(QStringLiteral("补全 / 润色当前输入"));
  assist_->setAccessibleName(QStringLiteral("输入助手"));
  model_ = new ModelPickerButton(theme, this);
  model_->setToolTip(QStringLiteral("切换本会话的回答模型"));
  voice_ = roundButton(secondarySymbol(QStringLiteral("mic")), this);
  voice_->setToolTip(QStringLiteral("语音模式"));
  voice_->hide();
  send_ = roundButton(secondarySymbol(QStringLiteral("arrow.up")), this);

  row_->addWidget(attachment_);
  row_->addWidget(chipSlot_);
  row_->addStretch(1);
  row_->addWidget(assist_);
  row_->addWidget(model_);
  row_->addWidget(voice_);
  row_->addWidget(send_);

  connect(attachment_, &QAbstractButton::clicked, this, &ComposerToolRow::toggleAttachmentMenu);
  connect(assist_, &QAbstractButton::clicked, &parts_.assist, &ComposerInputAssist::run);
  connect(model_, &QAbstractButton::clicked, this, &ComposerToolRow::openModelPicker);
  connect(voice_, &QAbstractButton::clicked, this, [this] {
    if (enterVoiceMode_ && !parts_.engine.isPending()) enterVoiceMode_();
  });
  connect(send_, &QAbstractButton::clicked, this, [this] {
    if (sendControl_ == ComposerChrome::SendControl::stop)
      parts_.engine.stop();
    else if (sendControl_ == ComposerChrome::SendControl::send)
      parts_.composer.submitInput();
  });

  connect(&parts_.skills, &ComposerSkills::pickerChanged, this, &ComposerToolRow::syncSkillSheet);
  connect(&parts_.models, &ComposerModelChoice::changed, this, &ComposerToolRow::syncModelButton);
  connect(&parts_.conversations, &ConversationService::selectableModelsChanged, this,
          &ComposerToolRow::syncModelButton);
  connect(&parts_.assist, &ComposerInputAssist::changed, this, &ComposerToolRow::syncAssistButton);
  for (auto signal : {&ComposerModel::inputTextChanged, &ComposerModel::pendingAttachmentsChanged,
                      &ComposerModel::placeholderChanged, &ComposerModel::isPendingChanged}) {
    connect(&parts_.composer, signal, this, &ComposerToolRow::refresh);
  }
  connect(&theme, &ThemeManager::themeChanged, this, &ComposerToolRow::refresh);
  syncModelButton();
  refresh();
}

void ComposerToolRow::setAttachmentMenuContent(MenuContent content) {
  menuContent_ = std::move(content);
}

void ComposerToolRow::setCloudPCChip(QWidget* chip) {
  QLayout* layout = chipSlot_->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  if (chip) layout->addWidget(chip);
  chipSlot_->setVisible(chip != nullptr);
}

void ComposerToolRow::setVoiceModeAction(std::function<void()> enterVoiceMode) {
  enterVoiceMode_ = std::move(enterVoiceMode);
  voice_->setVisible(bool(enterVoiceMode_));
}

void ComposerToolRow::setPageUnsupported(std::function<bool()> unsupported) {
  pageUnsupported_ = std::move(unsupported);
  refresh();
}

void ComposerToolRow::refresh() {
  const bool pending = parts_.engine.isPending();
  attachment_->setEnabled(!pending);
  voice_->setEnabled(!pending);
  syncAssistButton();
  syncSendControl();
}

bool ComposerToolRow::canSend() const {
  ComposerChrome::SendInputs in;
  in.pageUnsupported = pageUnsupported_ && pageUnsupported_();
  in.inputText = parts_.composer.inputText();
  in.hasAttachments = !parts_.composer.pendingAttachments().isEmpty();
  if (const std::optional<ForcedSkill>& skill = parts_.state.pendingForcedSkill()) {
    in.hasForcedSkill = true;
    in.paramsLead = skill->paramsLead;
    in.promptRequired = skill->promptRequired;
    in.skillParamText = ComposerRules::skillParamText(*skill, parts_.composer.skillParamValues);
  }
  in.pending = parts_.engine.isPending();
  return ComposerChrome::canSend(in);
}

void ComposerToolRow::syncSendControl() {
  using ComposerChrome::SendControl;
  ThemeManager& theme = parts_.theme;
  sendControl_ = ComposerChrome::sendControl(parts_.engine.isPending(), canSend());
  switch (sendControl_) {
    case SendControl::stop:
      send_->setLookSource([&theme] {
        return roundLook(QStringLiteral("stop.fill"), Qt::white, theme.currentTheme().systemRed, 3);
      });
      send_->setAccessibleName(QStringLiteral("停止生成"));
      send_->setEnabled(true);
      break;
    case SendControl::send:
      send_->setLookSource([&theme] {
        return roundLook(QStringLiteral("arrow.up"), theme.currentTheme().background,
                         theme.currentTheme().text, 3);
      });
      send_->setAccessibleName(QStringLiteral("发送消息"));
      send_->setEnabled(true);
      break;
    case SendControl::inert:
      send_->setLookSource([&theme] {
        return roundLook(QStringLiteral("arrow.up"), Qt::white, theme.currentTheme().textSecondary,
                         3);
      });
      send_->setAccessibleName(QString());
      send_->setEnabled(false);
      break;
  }
  send_->setCursor(sendControl_ == SendControl::inert ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

KitPopover* ComposerToolRow::attachmentMenu() const {
  return menu_ && menu_->isOpen() ? menu_.data() : nullptr;
}

KitPopover* ComposerToolRow::modelPicker() const {
  return picker_ && picker_->isOpen() ? picker_.data() : nullptr;
}

SkillPickerView* ComposerToolRow::skillPicker() const {
  return sheet_ ? sheet_->findChild<SkillPickerView*>() : nullptr;
}

void ComposerToolRow::syncSkillSheet() {
  if (parts_.skills.pickerShown() && !sheet_) {
    auto* sheet = new KitSheet(
        QString(), {.width = 380, .height = 460, .padding = 0, .spacing = 0, .holdsWidth = false},
        window());
    sheet_ = sheet;
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet->column()->addWidget(new SkillPickerView(parts_.skills, sheet_));
    // The sheet's own dismissal closes the picker too.
    connect(sheet_, &QDialog::finished, &parts_.skills, [this] {
      if (parts_.skills.pickerShown()) parts_.skills.closePicker();
    });
    sheet_->open();
  } else if (!parts_.skills.pickerShown() && sheet_) {
    sheet_->close();
  }
}

void ComposerToolRow::syncModelButton() {
  model_->setText(parts_.models.buttonText());
  model_->setFixedSize(model_->sizeHint());
  // Only offered once the service has listed its models.
  model_->setVisible(!parts_.conversations.selectableModels().isEmpty());
  model_->update();
}

void ComposerToolRow::syncAssistButton() {
  ThemeManager& theme = parts_.theme;
  const bool canRun = parts_.assist.canRun();
  assist_->setEnabled(canRun);
  const bool loading = parts_.assist.loading();
  assist_->setLookSource([&theme, canRun, loading] {
    return roundLook(loading ? QStringLiteral("arrow.clockwise") : QStringLiteral("sparkles"),
                     canRun ? theme.currentTheme().primary : theme.currentTheme().textSecondary);
  });
}

void ComposerToolRow::setAttachmentMenuOpener(std::function<void(QWidget*)> open) {
  menuOpener_ = std::move(open);
}

void ComposerToolRow::toggleAttachmentMenu() {
  if (parts_.engine.isPending()) return;
  if (menuOpener_) {
    menuOpener_(attachment_);
    return;
  }
  if (std::exchange(swallowClickOf_, nullptr) == attachment_) return;
  auto* menu = new KitPopover(attachment_);
  menu->setObjectName(QStringLiteral("AttachmentMenu"));
  connect(menu, &KitPopover::closed, this, [this, menu] {
    noteCloseUnder(attachment_);
    menu->deleteLater();
  });
  const auto close = [guarded = QPointer<KitPopover>(menu)] {
    if (guarded) guarded->hide();
  };
  QWidget* content = menuContent_ ? menuContent_(close) : defaultMenuContent(close);
  content->setFixedWidth(kMenuWidth - 2 * kPopoverInset);
  menu->setContent(content);
  menu_ = menu;
  menu->open();
}

QWidget* ComposerToolRow::defaultMenuContent(const std::function<void()>& close) {
  auto* page = new QWidget;
  auto* layout = kitColumn(page, {}, 2);
  const QColor tint = parts_.theme.currentTheme().primary;
  const auto row = [&](const QString& symbol, const QString& title, const QString& subtitle,
                       std::function<void()> action) {
    auto* button = new QToolButton(page);
    button->setObjectName(title);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIcon(Icons::icon(symbol, tint, 18));
    button->setIconSize({18, 18});
    button->setText(title + QLatin1Char('\n') + subtitle);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(button, &QToolButton::clicked, page, [close, action = std::move(action)] {
      close();
      action();
    });
    layout->addWidget(button);
  };
  row(QStringLiteral("paperclip"), QStringLiteral("添加附件"),
      QStringLiteral("图片、PDF、Office，任意文件"), [this] {
        closeMenuThen([this] {
          const QStringList files = QFileDialog::getOpenFileNames(window());
          for (const QString& file : files) parts_.composer.addFile(file);
        });
      });
  row(QStringLiteral("wand.and.stars"), QStringLiteral("引用技能"),
      QStringLiteral("指定这条消息用哪个技能"),
      [this] { closeMenuThen([this] { parts_.skills.openPicker(); }); });
  return page;
}

void ComposerToolRow::noteCloseUnder(QAbstractButton* button) {
  // The kit closes a popover on any press outside it, also on its own button; the click that
  // press ends in must not open it again.
  if (button->underMouse() && QGuiApplication::mouseButtons() != Qt::NoButton)
    swallowClickOf_ = button;
}

void ComposerToolRow::closeMenuThen(std::function<void()> step) {
  if (menu_) menu_->hide();
  QTimer::singleShot(kAfterMenuMs, this, std::move(step));
}

void ComposerToolRow::openModelPicker() {
  if (std::exchange(swallowClickOf_, nullptr) == model_) return;
  parts_.conversations.loadModels();
  auto* picker = new KitPopover(model_);
  picker->setObjectName(QStringLiteral("ModelPicker"));
  auto* view = new ModelPickerView(parts_.models, parts_.conversations,
                                   parts_.agentActive && parts_.agentActive(), parts_.theme);
  picker->setContent(view);
  connect(view, &ModelPickerView::picked, picker, &QWidget::hide);
  connect(picker, &KitPopover::closed, this, [this, picker] {
    noteCloseUnder(model_);
    picker->deleteLater();
  });
  picker_ = picker;
  picker->open();
}
