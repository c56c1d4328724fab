#include "chat/composer/ChatComposerView.h"

#include "chat/composer/AttachmentPreviewCard.h"
#include "chat/composer/ComposerChrome.h"
#include "chat/composer/ComposerModel.h"
#include "chat/composer/PasteAwareTextView.h"
#include "ui/HoverFade.h"
#include "ui/KitDiscButton.h"
#include "ui/KitLayout.h"
#include "ui/KitSymbolButton.h"
#include "ui/ThemeManager.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kEditorMinHeight = 26;
constexpr int kEditorMaxHeight = 116;
constexpr int kAttachmentRowHeight = 70;
constexpr qreal kBoxRadius = 16;

// The round send button: an arrow on the theme's primary colour, grey while there is nothing
// to send.
KitSymbolButton* makeSendButton(ThemeManager& theme, QWidget* parent) {
  return kitDiscButton(
      theme, QStringLiteral("arrow.up"), 23, 32, QStringLiteral("发送"),
      [&theme](const KitSymbolButton& button, KitSymbolButton::Look& look) {
        const Theme& colours = theme.currentTheme();
        look.lineWidth = 2.3;
        look.face = button.isEnabled() ? colours.primary : colours.textSecondary;
        if (!button.isEnabled()) look.face.setAlphaF(0.35);
      },
      parent);
}

}  // namespace

ChatComposerView::ChatComposerView(ComposerModel& model, ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      model_(model),
      theme_(theme),
      attachmentRow_(new QScrollArea(this)),
      cardStrip_(new QWidget),
      cardLayout_(new QHBoxLayout(cardStrip_)),
      editor_(new PasteAwareTextView(this)),
      send_(makeSendButton(theme, this)) {
  hover_ = HoverFade::following(this, 0);
  setObjectName(QStringLiteral("ChatComposerView"));
  editor_->setObjectName(QStringLiteral("composer-editor"));
  setAcceptDrops(true);

  cardLayout_->setContentsMargins(12, 10, 12, 2);
  cardLayout_->setSpacing(8);
  cardLayout_->addStretch();
  attachmentRow_->setWidget(cardStrip_);
  attachmentRow_->setWidgetResizable(true);
  attachmentRow_->setFrameShape(QFrame::NoFrame);
  attachmentRow_->setFixedHeight(kAttachmentRowHeight);
  attachmentRow_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  attachmentRow_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  attachmentRow_->viewport()->setAutoFillBackground(false);
  cardStrip_->setAutoFillBackground(false);
  attachmentRow_->hide();

  inputRow_ = new QWidget(this);
  auto* input = kitRow(inputRow_, {14, 8, 8, 8}, 8);
  input->addWidget(editor_, 1, Qt::AlignVCenter);
  input->addWidget(send_, 0, Qt::AlignBottom);
  column_ = kitColumn(this, {}, 0);
  column_->addWidget(attachmentRow_);
  column_->addWidget(inputRow_);
  // Editing any text field of the window strengthens the border, as the composer's own does.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    const bool editing = qobject_cast<QTextEdit*>(now) || qobject_cast<QPlainTextEdit*>(now) ||
                         qobject_cast<QLineEdit*>(now);
    if (editing == focused_) return;
    focused_ = editing;
    update();
  });

  editor_->setCallbacks({
      .onSubmit = [this] { model_.submitInput(); },
      .onPasteImage = [this](const QImage& image) { model_.addPastedImage(image); },
      .onPasteImageFile = [this](const QString& path) { model_.addPastedImageFile(path); },
      .onPasteFile = [this](const QString& path) { model_.addFile(path); },
      .onMentionMoveUp = {},
      .onMentionMoveDown = {},
      .onMentionConfirm = {},
      .onMentionCancel = {},
  });
  connect(editor_, &PasteAwareTextView::textEdited, this,
          [this](const QString& text) { model_.setInputText(text); });
  connect(editor_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
          this, &ChatComposerView::fitEditorHeight);
  connect(send_, &QAbstractButton::clicked, this, [this] { model_.submitInput(); });

  connect(&model_, &ComposerModel::inputTextChanged, this, &ChatComposerView::syncText);
  // The picked prompt is the user's next words: the keyboard goes to it, so Return sends it.
  connect(&model_, &ComposerModel::promptFilled, this, [this] {
    if (!editor_->isEnabled()) return;
    editor_->setFocus(Qt::OtherFocusReason);
    editor_->moveCursor(QTextCursor::End);
  });
  connect(&model_, &ComposerModel::pendingAttachmentsChanged, this,
          &ChatComposerView::syncAttachments);
  connect(&model_, &ComposerModel::placeholderChanged, this, &ChatComposerView::syncPlaceholder);
  // A forced skill's change can give an empty editor something to send.
  connect(&model_, &ComposerModel::placeholderChanged, this, &ChatComposerView::syncSendState);
  connect(&model_, &ComposerModel::isPendingChanged, this, &ChatComposerView::syncSendState);
  connect(&model_, &ComposerModel::isPendingChanged, this, qOverload<>(&QWidget::update));
  connect(&theme_, &ThemeManager::themeChanged, this, [this] {
    syncAttachments();
    update();
  });

  syncText();
  syncAttachments();
  syncPlaceholder();
  fitEditorHeight();
}

QList<AttachmentPreviewCard*> ChatComposerView::cards() const {
  return cardStrip_->findChildren<AttachmentPreviewCard*>(Qt::FindDirectChildrenOnly);
}

void ChatComposerView::setToolbar(QWidget* toolbar) {
  if (toolbar_) return;
  toolbar_ = toolbar;
  toolbar->setParent(this);
  column_->addWidget(toolbar);
  send_->hide();
  inputRow_->layout()->setContentsMargins(14, 10, 14, 4);
  toolbar->setVisible(!voiceMode_);
}

void ChatComposerView::setVoiceBar(QWidget* bar) {
  if (voiceBar_) return;
  voiceBar_ = bar;
  bar->setParent(this);
  bar->setContentsMargins(14, 12, 14, 12);
  column_->addWidget(bar);
  setVoiceMode(voiceMode_);
}

void ChatComposerView::setVoiceMode(bool on) {
  voiceMode_ = on && voiceBar_;
  inputRow_->setVisible(!voiceMode_);
  if (toolbar_) toolbar_->setVisible(!voiceMode_);
  if (voiceBar_) voiceBar_->setVisible(voiceMode_);
}

void ChatComposerView::setAttachmentCards(QWidget* cards) {
  if (externalCards_) return;
  externalCards_ = cards;
  cards->setParent(this);
  column_->insertWidget(0, cards);
  attachmentRow_->hide();
  ++chipRows_;
}

void ChatComposerView::addChipRow(QWidget* row) {
  row->setParent(this);
  // Under the attachment previews, above the editor, in the order given.
  column_->insertWidget(1 + chipRows_++, row);
}

double ChatComposerView::borderOpacity() const {
  return ComposerChrome::inputBorderOpacity(focused_, hover_->isHovering(), model_.isPending());
}

void ChatComposerView::syncText() {
  editor_->setFullText(model_.inputText());
  syncSendState();
}

void ChatComposerView::syncAttachments() {
  for (AttachmentPreviewCard* card : cards()) {
    cardLayout_->removeWidget(card);
    card->hide();
    card->setParent(nullptr);
    card->deleteLater();
  }
  const QList<MessageAttachment>& pending = model_.pendingAttachments();
  int index = 0;
  for (const MessageAttachment& attachment : pending) {
    const QString id = attachment.image.id;
    auto* card = new AttachmentPreviewCard(
        attachment, theme_, [this, id] { model_.removeAttachment(id); }, cardStrip_);
    cardLayout_->insertWidget(index++, card, 0, Qt::AlignVCenter);
  }
  attachmentRow_->setVisible(!pending.isEmpty() && !externalCards_);
  syncSendState();
}

void ChatComposerView::syncPlaceholder() {
  editor_->setPlaceholderText(model_.placeholder());
}

void ChatComposerView::syncSendState() {
  const bool pending = model_.isPending();
  editor_->setEnabled(!pending);
  send_->setEnabled(!pending && model_.hasSendableContent());
  send_->update();
}

void ChatComposerView::fitEditorHeight() {
  const int content = int(std::ceil(editor_->document()->size().height()));
  editor_->setFixedHeight(std::clamp(content, kEditorMinHeight, kEditorMaxHeight));
}

void ChatComposerView::paintEvent(QPaintEvent*) {
  const Theme& colours = theme_.currentTheme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBoxRadius, kBoxRadius);
  painter.fillPath(box, colours.surfaceBackground);
  QColor border = colours.text;
  border.setAlphaF(float(borderOpacity()));
  painter.setPen(QPen(border, 1));
  painter.drawPath(box);
}

void ChatComposerView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_.onAppear();
}

void ChatComposerView::mousePressEvent(QMouseEvent* event) {
  if (editor_->isEnabled()) editor_->setFocus(Qt::MouseFocusReason);
  QWidget::mousePressEvent(event);
}

void ChatComposerView::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() || event->mimeData()->hasImage()) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }
}

void ChatComposerView::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  bool taken = false;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    model_.addFile(url.toLocalFile());
    taken = true;
  }
  if (!taken && data->hasImage()) {
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (!image.isNull()) model_.addPastedImage(image);
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}
