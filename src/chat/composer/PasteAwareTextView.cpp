#include "chat/composer/PasteAwareTextView.h"

#include "chat/composer/ChatLongPastePreview.h"
#include "chat/composer/ComposerRules.h"
#include "chat/composer/LongPasteChip.h"
#include "chat/ui/ComposerEditorCommands.h"
#include "core/Guarded.h"
#include "ui/AppFont.h"

#include <QAbstractTextDocumentLayout>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QUrl>

const QStringList PasteAwareTextView::imageFileExtensions{
    QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
    QStringLiteral("gif"), QStringLiteral("tiff"), QStringLiteral("tif"),
    QStringLiteral("bmp"), QStringLiteral("heic"), QStringLiteral("webp"),
};

PasteAwareTextView::PasteAwareTextView(QWidget* parent) : QTextEdit(parent) {
  setAcceptRichText(false);
  setFont(appFont(14));
  setFrameShape(QFrame::NoFrame);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  document()->setDocumentMargin(5);
  document()->documentLayout()->registerHandler(LongPasteChip::objectType,
                                                new LongPasteChip::Handler(this));
  connect(this, &QTextEdit::textChanged, this, &PasteAwareTextView::handleTextChanged);
}

QString PasteAwareTextView::fullText() const {
  return LongPasteChip::expandAll(*document());
}

void PasteAwareTextView::setFullText(const QString& text) {
  if (composing_) return;
  const QScopedValueRollback<bool> applying(applying_, true);
  if (text.isEmpty()) {
    if (!document()->isEmpty()) clear();
    return;
  }
  if (text == fullText()) return;
  if (!LongPasteChip::restore(*document(), text, knownPastes_, typingFormat())) setPlainText(text);
  QTextCursor end = textCursor();
  end.movePosition(QTextCursor::End);
  setTextCursor(end);
}

ChatLongPastePreview* PasteAwareTextView::openPreview() const {
  return preview_;
}

bool PasteAwareTextView::insertLongPasteChip(const QString& text) {
  if (isReadOnly()) return false;
  QTextCursor cursor = textCursor();
  LongPasteChip::insert(cursor, text, typingFormat());
  setTextCursor(cursor);
  return true;
}

bool PasteAwareTextView::removeChip(int serial) {
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!LongPasteChip::isChip(fragment.charFormat()) ||
          LongPasteChip::serial(fragment.charFormat()) != serial)
        continue;
      QTextCursor cursor(document());
      cursor.setPosition(fragment.position());
      cursor.setPosition(fragment.position() + 1, QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
      return true;
    }
  }
  return false;
}

std::optional<std::pair<int, QRect>> PasteAwareTextView::chipAt(const QPoint& viewportPoint) const {
  const int around = cursorForPosition(viewportPoint).position();
  for (const int candidate : {around, around - 1}) {
    if (candidate < 0) continue;
    QTextCursor probe(document());
    probe.setPosition(candidate);
    if (!probe.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor)) continue;
    if (probe.selectedText() != QString(QChar::ObjectReplacementCharacter)) continue;
    const QTextCharFormat format = probe.charFormat();
    if (!LongPasteChip::isChip(format)) continue;
    const QTextBlock block = document()->findBlock(candidate);
    const QTextLayout* layout = block.layout();
    const int relative = candidate - block.position();
    const QTextLine line = layout->lineForTextPosition(relative);
    if (!line.isValid()) continue;
    const qreal left = line.cursorToX(relative);
    const qreal right = line.cursorToX(relative + 1);
    QRectF rect(left, line.y(), right - left, line.height());
    rect.translate(layout->position());
    rect.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    if (rect.contains(viewportPoint))
      return std::make_pair(LongPasteChip::serial(format), rect.toAlignedRect());
  }
  return std::nullopt;
}

void PasteAwareTextView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // While an input method composes, Return belongs to it (it commits a candidate): it neither
  // sends nor breaks the line.
  if (composing_) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
      event->accept();
    else
      QTextEdit::keyPressEvent(event);
    return;
  }
  const ComposerEditorCommands::Command command = ComposerEditorCommands::commandForKey(*event);
  // Alt-Return breaks the line as Shift-Return does.
  const bool shift = event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier);
  const ComposerEditorCommands::Inputs inputs{
      .onSubmit = callbacks_.onSubmit,
      .isMentionActive = mentionActive_,
      .onMentionMoveUp = callbacks_.onMentionMoveUp,
      .onMentionMoveDown = callbacks_.onMentionMoveDown,
      .onMentionConfirm = callbacks_.onMentionConfirm,
      .onMentionCancel = callbacks_.onMentionCancel,
  };
  if (ComposerEditorCommands::handleCommand(command, shift, inputs)) {
    event->accept();
    return;
  }
  if (command == ComposerEditorCommands::Command::insertNewline) {
    // A plain line feed: the text edit's own Shift-Return would insert a line separator.
    QTextCursor cursor = textCursor();
    cursor.insertText(QStringLiteral("\n"));
    setTextCursor(cursor);
    ensureCursorVisible();
    event->accept();
    return;
  }
  QTextEdit::keyPressEvent(event);
}

void PasteAwareTextView::inputMethodEvent(QInputMethodEvent* event) {
  // The composition is not text yet; the committed string is, and reaches the composer
  // through the text change it causes.
  composing_ = !event->preeditString().isEmpty();
  QTextEdit::inputMethodEvent(event);
}

void PasteAwareTextView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    if (const auto chip = chipAt(event->position().toPoint())) {
      // The chip's own text, found by its serial.
      QString text;
      for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
          const QTextCharFormat format = it.fragment().charFormat();
          if (LongPasteChip::isChip(format) && LongPasteChip::serial(format) == chip->first)
            text = LongPasteChip::fullText(format);
        }
      }
      if (preview_) preview_->close();
      const int serial = chip->first;
      preview_ = new ChatLongPastePreview(
          text, guarded(this, [this, serial] { removeChip(serial); }), this);
      preview_->showBelow(
          QRect(viewport()->mapToGlobal(chip->second.topLeft()), chip->second.size()));
      event->accept();
      return;
    }
  }
  QTextEdit::mousePressEvent(event);
}

bool PasteAwareTextView::canInsertFromMimeData(const QMimeData* source) const {
  return source->hasUrls() || source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

void PasteAwareTextView::insertFromMimeData(const QMimeData* source) {
  bool handled = false;
  for (const QString& path : localFiles(source)) {
    if (imageFileExtensions.contains(QFileInfo(path).suffix().toLower())) {
      if (callbacks_.onPasteImageFile) callbacks_.onPasteImageFile(path);
      handled = true;
    } else if (callbacks_.onPasteFile) {
      callbacks_.onPasteFile(path);
      handled = true;
    }
  }
  if (handled) return;
  if (source->hasImage()) {
    const QImage image = qvariant_cast<QImage>(source->imageData());
    if (!image.isNull()) {
      if (callbacks_.onPasteImage) callbacks_.onPasteImage(image);
      return;
    }
  }
  if (source->hasText()) {
    const QString text = source->text();
    if (ComposerRules::characterCount(text) >= LongPasteChip::thresholdCharacters &&
        insertLongPasteChip(text))
      return;
  }
  QTextEdit::insertFromMimeData(source);
}

QMimeData* PasteAwareTextView::createMimeDataFromSelection() const {
  const QTextCursor cursor = textCursor();
  if (!cursor.hasSelection()) return QTextEdit::createMimeDataFromSelection();
  bool foundChip = false;
  const QString text = LongPasteChip::expand(*document(), cursor.selectionStart(),
                                             cursor.selectionEnd(), &foundChip);
  if (!foundChip) return QTextEdit::createMimeDataFromSelection();
  auto* data = new QMimeData;
  data->setText(text);
  return data;
}

bool PasteAwareTextView::acceptsAsPaste(QDragMoveEvent* event) const {
  if ((localFiles(event->mimeData()).isEmpty() || !callbacks_.onPasteFile) &&
      !event->mimeData()->hasImage())
    return false;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  return true;
}

void PasteAwareTextView::dragEnterEvent(QDragEnterEvent* event) {
  if (!acceptsAsPaste(event)) QTextEdit::dragEnterEvent(event);
}

bool PasteAwareTextView::refusesDrop(const QMimeData* data) const {
  return !callbacks_.takesDrops && (!localFiles(data).isEmpty() || data->hasImage());
}

void PasteAwareTextView::dragMoveEvent(QDragMoveEvent* event) {
  if (refusesDrop(event->mimeData())) {
    event->ignore();
    return;
  }
  if (!acceptsAsPaste(event)) QTextEdit::dragMoveEvent(event);
}

void PasteAwareTextView::dropEvent(QDropEvent* event) {
  if (refusesDrop(event->mimeData())) {
    event->ignore();
    return;
  }
  const QStringList files = localFiles(event->mimeData());
  if (!files.isEmpty() && callbacks_.onPasteFile) {
    QStringList kept;
    for (const QString& path : files) {
      const QFileInfo info(path);
      if (info.exists() && !info.isDir()) kept.append(path);
    }
    // Only folders or vanished paths: the drop is refused and nothing is inserted.
    if (kept.isEmpty()) {
      event->ignore();
      return;
    }
    for (const QString& path : std::as_const(kept)) callbacks_.onPasteFile(path);
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return;
  }
  if (event->mimeData()->hasImage()) {
    const QImage image = qvariant_cast<QImage>(event->mimeData()->imageData());
    if (!image.isNull() && callbacks_.onPasteImage) callbacks_.onPasteImage(image);
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return;
  }
  QTextEdit::dropEvent(event);
}

void PasteAwareTextView::handleTextChanged() {
  if (applying_ || composing_) return;
  for (const QString& paste : LongPasteChip::chipTexts(*document())) rememberPaste(paste);
  Q_EMIT textEdited(fullText());
}

void PasteAwareTextView::rememberPaste(const QString& text) {
  if (knownPastes_.contains(text)) return;
  knownPastes_.append(text);
  while (knownPastes_.size() > LongPasteChip::knownPastesLimit) knownPastes_.removeFirst();
}

QTextCharFormat PasteAwareTextView::typingFormat() const {
  QTextCharFormat format;
  format.setFont(font());
  return format;
}

QStringList PasteAwareTextView::localFiles(const QMimeData* source) {
  QStringList files;
  if (!source || !source->hasUrls()) return files;
  for (const QUrl& url : source->urls())
    if (url.isLocalFile()) files.append(url.toLocalFile());
  return files;
}
