#include "office/blueprints/BlueprintChatView.h"

#include "chat/small/BubbleColumn.h"

#include "chat/composer/PasteAwareTextView.h"
#include "core/TrimSpacesAndTabs.h"
#include "office/blueprints/BlueprintService.h"
#include "office/blueprints/BlueprintWidgets.h"
#include "platform/SettingsStore.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/RoundedFrame.h"
#include "ui/SpinnerView.h"
#include "ui/WithOpacity.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace BlueprintWidgets;

namespace {

QColor secondaryText(const BlueprintColors& c) {
  return c.secondaryLabel;
}
QColor primaryText(const BlueprintColors& c) {
  return c.label;
}

// A text on a rounded face of a theme colour: the user's bubble.
class FacedLabel : public QLabel {
 public:
  FacedLabel(Role face, qreal radius, QWidget* parent)
      : QLabel(parent), face_(std::move(face)), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(shape, face_(BlueprintColors::current()));
    painter.end();
    QLabel::paintEvent(event);
  }

 private:
  Role face_;
  qreal radius_;
};

// A rounded frame in the text background with a separator outline: the composer.
class ComposerFrame : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const BlueprintColors colours = BlueprintColors::current();
    paintRoundedFrame(painter, rect(), 10, colours.textBackground, colours.separator);
  }
};

KitSymbolButton::Look symbolLook(const QString& symbol, qreal size, const QColor& colour) {
  KitSymbolButton::Look look;
  look.symbol = symbol;
  look.symbolSize = size;
  look.colour = colour;
  look.height = int(size) + 6;
  look.font = appFont(13);
  return look;
}

}  // namespace

// ---- Bubble ------------------------------------------------------------------------------------

BlueprintMessageBubble::BlueprintMessageBubble(const PPTChatMessage& message, QWidget* parent)
    : QWidget(parent), message_(message) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto* stack = new QVBoxLayout;
  stack->setSpacing(6);
  const bool user = message.role == PPTChatMessage::Role::user;
  if (user) {
    row->addSpacing(40);
    row->addStretch();
    if (!message.image.isNull()) {
      picture_ = new QLabel(this);
      const QImage fitted =
          message.image.scaled(200, 150, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      picture_->setPixmap(QPixmap::fromImage(fitted));
      stack->addWidget(picture_, 0, Qt::AlignRight);
    }
    text_ = new FacedLabel([](const BlueprintColors& c) { return c.userBubble; }, 12, this);
    text_->setContentsMargins(12, 8, 12, 8);
    stack->addWidget(text_, 0, Qt::AlignRight);
    row->addLayout(stack);
  } else {
    auto* label = new QHBoxLayout;
    label->setSpacing(6);
    label->addWidget(symbol(
        QStringLiteral("sparkles"), 10, [](const BlueprintColors& c) { return c.purple; }, this));
    label->addWidget(BlueprintWidgets::label(
        QStringLiteral("Velto"), appFont(11, QFont::DemiBold),
        [](const BlueprintColors& c) { return c.purple; }, this));
    spinner_ = new SpinnerView(10, BlueprintColors::current().secondaryLabel, this);
    label->addWidget(spinner_);
    label->addStretch();
    stack->addLayout(label);
    text_ = new QLabel(this);
    stack->addWidget(text_);
    row->addLayout(stack, 1);
    row->addSpacing(40);
  }
  text_->setWordWrap(true);
  text_->setTextFormat(Qt::PlainText);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text_->setFont(appFont(13));
  colourText(text_, primaryText);
  setMessage(message);
}

void BlueprintMessageBubble::setMessage(const PPTChatMessage& message) {
  message_ = message;
  const bool user = message.role == PPTChatMessage::Role::user;
  text_->setText(user ? message.text : BlueprintService::displayText(message));
  text_->setVisible(!text_->text().isEmpty());
  if (spinner_) spinner_->setVisible(message.isStreaming);
}

QString BlueprintMessageBubble::shownText() const {
  return text_->text();
}

bool BlueprintMessageBubble::isSpinning() const {
  return spinner_ && !spinner_->isHidden();
}

// ---- Chat view ---------------------------------------------------------------------------------

const QStringList BlueprintChatView::examples{
    QStringLiteral("AI 大模型技术全景"), QStringLiteral("品牌战略规划方案"),
    QStringLiteral("年度数据报告概览"), QStringLiteral("新产品功能介绍")};

BlueprintChatView::BlueprintChatView(BlueprintService& service, Environment environment,
                                     QWidget* parent)
    : QWidget(parent), service_(service), env_(std::move(environment)) {
  setMinimumWidth(300);
  auto* column = kitColumn(this, {}, 0);
  const auto purple = [](const BlueprintColors& c) { return c.purple; };

  QWidget* header = pane([](const BlueprintColors& c) { return c.windowBackground; }, this);
  auto* headerRow = kitRow(header, {16, 12, 16, 12}, 8);
  headerSymbol_ = symbol(QStringLiteral("sparkles.square.filled.on.square"), 14, purple, header);
  headerRow->addWidget(headerSymbol_);
  headerRow->addWidget(
      label(QStringLiteral("蓝图生成"), appFont(14, QFont::DemiBold), primaryText, header));
  newButton_ = new KitSymbolButton(header);
  newButton_->setText(QStringLiteral("新建"));
  connect(newButton_, &QAbstractButton::clicked, this, [this] { service_.resetSession(); });
  headerRow->addWidget(newButton_);
  headerRow->addStretch();
  historyButton_ = new KitSymbolButton(header);
  historyButton_->setToolTip(QStringLiteral("历史记录"));
  connect(historyButton_, &QAbstractButton::clicked, this,
          [this] { setShowHistory(!showHistory()); });
  headerRow->addWidget(historyButton_);
  column->addWidget(header);
  column->addWidget(divider(this));

  body_ = new QStackedWidget(this);
  empty_ = pane([](const BlueprintColors& c) { return c.windowBackground; }, body_);
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->setContentsMargins(20, 20, 20, 20);
  emptyColumn->addStretch();
  emptyColumn->addWidget(
      symbol(
          QStringLiteral("sparkles.square.filled.on.square"), 40,
          [](const BlueprintColors& c) { return withOpacity(c.purple, 0.5); }, empty_),
      0, Qt::AlignHCenter);
  emptyColumn->addSpacing(16);
  emptyColumn->addWidget(label(QStringLiteral("描述内容，生成蓝图"), appFont(17, QFont::DemiBold),
                               primaryText, empty_),
                         0, Qt::AlignHCenter);
  emptyColumn->addSpacing(6);
  emptyColumn->addWidget(
      label(QStringLiteral("输入文字或粘贴飞书文档链接"), appFont(13), secondaryText, empty_), 0,
      Qt::AlignHCenter);
  emptyColumn->addSpacing(16);
  auto* chips = new QVBoxLayout;
  chips->setSpacing(8);
  for (const QString& example : examples) {
    auto* chip = new KitSymbolButton(empty_);
    chip->setText(example);
    chip->setLookSource([] {
      const BlueprintColors c = BlueprintColors::current();
      return filledLook(QStringLiteral("lightbulb"), 10, appFont(13), c.secondaryLabel, c.chipFill,
                        10, 28);
    });
    connect(chip, &QAbstractButton::clicked, this, [this, example] { setInputText(example); });
    chips->addWidget(chip, 0, Qt::AlignLeft);
  }
  auto* chipsRow = new QHBoxLayout;
  chipsRow->addStretch();
  chipsRow->addLayout(chips);
  chipsRow->addStretch();
  emptyColumn->addLayout(chipsRow);
  emptyColumn->addStretch();
  body_->addWidget(empty_);

  list_ = kitScrollArea(body_);
  QWidget* listContent = pane([](const BlueprintColors& c) { return c.windowBackground; });
  rows_ = kitColumn(listContent, {14, 14, 14, 14}, 12);
  rows_->addStretch();
  list_->setWidget(listContent);
  column_ = new BubbleColumn(list_, rows_);
  body_->addWidget(list_);
  column->addWidget(body_, 1);

  generateRow_ = pane([](const BlueprintColors& c) { return c.windowBackground; }, this);
  auto* generateLayout = new QVBoxLayout(generateRow_);
  generateLayout->setContentsMargins(14, 10, 14, 10);
  generateButton_ = new KitSymbolButton(generateRow_);
  generateButton_->setText(QStringLiteral("生成蓝图"));
  // A row across the column with its label centred: the side padding follows the width.
  generateButton_->setLookSource([button = generateButton_] {
    const BlueprintColors c = BlueprintColors::current();
    KitSymbolButton::Look look =
        filledLook(QStringLiteral("wand.and.stars"), 13, appFont(13, QFont::DemiBold), c.onAccent,
                   c.purple, 14, 40);
    look.radius = 10;
    look.leading = true;
    const int content =
        13 + look.spacing + QFontMetrics(look.font).horizontalAdvance(button->text());
    look.padX = std::max(14, (button->width() - content) / 2);
    return look;
  });
  connect(generateButton_, &QAbstractButton::clicked, this, &BlueprintChatView::generate);
  generateLayout->addWidget(generateButton_);
  auto* generateDivider = divider(this);
  column->addWidget(generateDivider);
  column->addWidget(generateRow_);
  column->addWidget(divider(this));

  QWidget* composerPane = pane([](const BlueprintColors& c) { return c.windowBackground; }, this);
  auto* composerOuter = new QVBoxLayout(composerPane);
  composerOuter->setContentsMargins(12, 8, 12, 12);
  auto* frame = new ComposerFrame(composerPane);
  auto* composer = kitColumn(frame, {}, 0);
  chip_ = new QWidget(frame);
  auto* chipRow = kitRow(chip_, {14, 8, 14, 0}, 8);
  chipImage_ = new QLabel(chip_);
  chipImage_->setFixedSize(48, 36);
  chipName_ = label({}, appFont(12), secondaryText, chip_);
  auto* removeImage = new KitSymbolButton(chip_);
  removeImage->setLookSource([] {
    return symbolLook(QStringLiteral("xmark.circle.fill"), 14,
                      BlueprintColors::current().secondaryLabel);
  });
  removeImage->setToolTip(QStringLiteral("移除图片"));
  connect(removeImage, &QAbstractButton::clicked, this, &BlueprintChatView::clearSelectedImage);
  chipRow->addWidget(chipImage_);
  chipRow->addWidget(chipName_);
  chipRow->addStretch();
  chipRow->addWidget(removeImage);
  composer->addWidget(chip_);
  editor_ = new PasteAwareTextView(frame);
  editor_->setMinimumHeight(52);
  editor_->setMaximumHeight(80);
  editor_->setFont(appFont(13));
  editor_->viewport()->setAutoFillBackground(false);
  editor_->setCallbacks(PasteAwareTextView::Callbacks{
      .onSubmit = [this] { submitInput(); },
      .onPasteImage = [this](const QImage& image) { attachPastedImage(image); },
      .onPasteImageFile =
          [this](const QString& path) {
            const QImage image(path);
            if (!image.isNull()) attachPastedImage(image);
          },
      .onPasteFile = {},
      .onMentionMoveUp = {},
      .onMentionMoveDown = {},
      .onMentionConfirm = {},
      .onMentionCancel = {},
      // A picture comes in by pasting or the picture button; a dropped one is not attached.
      .takesDrops = false});
  connect(editor_, &PasteAwareTextView::textEdited, this, [this] { refresh(); });
  auto* editorRow = new QHBoxLayout;
  editorRow->setContentsMargins(12, 8, 12, 0);
  editorRow->addWidget(editor_);
  composer->addLayout(editorRow);
  auto* tools = new QHBoxLayout;
  tools->setContentsMargins(12, 0, 10, 10);
  imageButton_ = new KitSymbolButton(frame);
  imageButton_->setToolTip(QStringLiteral("选择图片作为蓝图生成依据"));
  imageButton_->setLookSource([] {
    return symbolLook(QStringLiteral("photo"), 18, BlueprintColors::current().secondaryLabel);
  });
  connect(imageButton_, &QAbstractButton::clicked, this, &BlueprintChatView::pickImage);
  sendButton_ = new KitSymbolButton(frame);
  connect(sendButton_, &QAbstractButton::clicked, this, &BlueprintChatView::sendOrStop);
  tools->addWidget(imageButton_);
  tools->addStretch();
  tools->addWidget(sendButton_);
  composer->addLayout(tools);
  composerOuter->addWidget(frame);
  column->addWidget(composerPane);

  connect(&service_, &BlueprintService::messagesChanged, this, &BlueprintChatView::syncMessages);
  connect(&service_, &BlueprintService::phaseChanged, this, &BlueprintChatView::refresh);
  connect(&service_, &BlueprintService::selectedImageChanged, this, &BlueprintChatView::refresh);
  connect(&service_, &BlueprintService::selectedImageNameChanged, this,
          &BlueprintChatView::refresh);
  BlueprintColors::followTheme(this, [this] { refresh(); });
  syncMessages();
}

bool BlueprintChatView::showHistory() const {
  return env_.settings.value(QString::fromLatin1(historyKey), false).toBool();
}

void BlueprintChatView::setShowHistory(bool shown) {
  env_.settings.setValue(QString::fromLatin1(historyKey), shown);
  refresh();
  Q_EMIT showHistoryChanged(shown);
}

QString BlueprintChatView::inputText() const {
  return editor_->fullText();
}

void BlueprintChatView::setInputText(const QString& text) {
  editor_->setFullText(text);
  refresh();
}

bool BlueprintChatView::canSend() const {
  if (service_.isBusy()) return false;
  return !trimmedSpacesAndTabs(inputText()).isEmpty() || !service_.selectedImage().isNull();
}

bool BlueprintChatView::showsGenerateButton() const {
  if (service_.phase() != BlueprintPhase::planning || service_.isBusy()) return false;
  const QList<PPTChatMessage> list = service_.messages();
  return std::any_of(list.begin(), list.end(), [](const PPTChatMessage& m) {
    return m.role == PPTChatMessage::Role::assistant && !m.text.isEmpty();
  });
}

void BlueprintChatView::submitInput() {
  const QString trimmed = trimmedSpacesAndTabs(inputText());
  if (!canSend()) return;
  editor_->setFullText({});
  service_.send(trimmed.isEmpty() ? QStringLiteral("请根据这张图片生成可视化蓝图") : trimmed);
  refresh();
}

void BlueprintChatView::sendOrStop() {
  if (service_.isBusy())
    service_.cancel();
  else
    submitInput();
}

void BlueprintChatView::generate() {
  if (service_.isBusy() || service_.phase() != BlueprintPhase::planning) return;
  service_.startGeneration(service_.transcript(service_.messages()));
}

void BlueprintChatView::pickImage() {
  const QString path = env_.pickImageFile(this);
  if (path.isEmpty()) return;
  const QImage image(path);
  if (image.isNull()) return;
  service_.setSelectedImage(image);
  service_.setSelectedImageName(QFileInfo(path).fileName());
}

void BlueprintChatView::attachPastedImage(const QImage& image) {
  service_.setSelectedImage(image);
  service_.setSelectedImageName(QStringLiteral("粘贴的图片"));
}

void BlueprintChatView::clearSelectedImage() {
  service_.setSelectedImage({});
  service_.setSelectedImageName({});
}

QList<BlueprintMessageBubble*> BlueprintChatView::bubbles() const {
  QList<BlueprintMessageBubble*> list;
  for (const QUuid& id : order_) list.append(bubbles_.value(id));
  return list;
}

// Bubbles are kept by message id: a streaming reply only updates its own row.
void BlueprintChatView::syncMessages() {
  const QList<PPTChatMessage> list = service_.messages();
  QList<QUuid> ids;
  for (const PPTChatMessage& message : list) ids.append(message.id);
  if (ids != order_) {
    for (auto it = bubbles_.begin(); it != bubbles_.end();) {
      if (!ids.contains(it.key())) {
        delete it.value();
        it = bubbles_.erase(it);
      } else {
        ++it;
      }
    }
    for (int i = 0; i < list.size(); ++i) {
      BlueprintMessageBubble*& bubble = bubbles_[list.at(i).id];
      if (!bubble) bubble = new BlueprintMessageBubble(list.at(i), list_->widget());
      rows_->removeWidget(bubble);
      rows_->insertWidget(i, bubble);
    }
    order_ = ids;
  }
  for (const PPTChatMessage& message : list) bubbles_.value(message.id)->setMessage(message);
  body_->setCurrentWidget(list.isEmpty() ? empty_ : static_cast<QWidget*>(list_));
  refresh();
  column_->scrollToBottom();
}

void BlueprintChatView::refresh() {
  const BlueprintColors colours = BlueprintColors::current();
  const bool busy = service_.isBusy();
  KitSymbolButton::Look newLook =
      filledLook(QStringLiteral("plus"), 10, appFont(12),
                 busy ? withOpacity(colours.purple, 0.4) : colours.purple, Qt::transparent, 0, 24);
  newLook.spacing = 3;
  newButton_->setLook(newLook);
  newButton_->setEnabled(!busy);
  historyButton_->setLook(symbolLook(QStringLiteral("clock"), 13,
                                     showHistory() ? colours.purple : colours.secondaryLabel));
  const bool generateShown = showsGenerateButton();
  generateRow_->setVisible(generateShown);
  if (QLayout* column = layout())
    if (QLayoutItem* item = column->itemAt(column->indexOf(generateRow_) - 1))
      if (item->widget()) item->widget()->setVisible(generateShown);
  generateButton_->setEnabled(!busy);
  const bool send = canSend();
  sendButton_->setLook(
      symbolLook(busy ? QStringLiteral("stop.circle.fill") : QStringLiteral("arrow.up.circle.fill"),
                 26, send || busy ? colours.purple : colours.secondaryLabel));
  sendButton_->setEnabled(send || busy);
  const QImage image = service_.selectedImage();
  chip_->setVisible(!image.isNull());
  if (!image.isNull()) {
    chipImage_->setPixmap(QPixmap::fromImage(
        image.scaled(48, 36, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
            .copy(0, 0, 48, 36)));
    chipName_->setText(service_.selectedImageName().isEmpty() ? QStringLiteral("已选择图片")
                                                              : service_.selectedImageName());
  }
}
