#include "chat/render/ChatMarkdownView.h"

#include "core/AppLogger.h"

#include "chat/render/MarkdownDocument.h"

#include <QAccessibleWidget>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

#include <cmath>

namespace {

// The view paints its text, so assistive technology gets it from here, as from a label.
class ChatMarkdownAccessible : public QAccessibleWidget {
 public:
  explicit ChatMarkdownAccessible(ChatMarkdownView* view)
      : QAccessibleWidget(view, QAccessible::StaticText) {}
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name)
      return static_cast<const ChatMarkdownView*>(widget())->plainText();
    return QAccessibleWidget::text(kind);
  }
};

QAccessibleInterface* chatMarkdownAccessible(const QString& className, QObject* object) {
  if (className != QLatin1String("ChatMarkdownView")) return nullptr;
  auto* view = qobject_cast<ChatMarkdownView*>(object);
  return view ? new ChatMarkdownAccessible(view) : nullptr;
}

}  // namespace

ChatMarkdownView::ChatMarkdownView(QWidget* parent) : QWidget(parent) {
  static const bool accessibleInstalled = [] {
    QAccessible::installFactory(chatMarkdownAccessible);
    return true;
  }();
  Q_UNUSED(accessibleInstalled);
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  openExternalURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

void ChatMarkdownView::setPrepared(MarkdownPrepared prepared) {
  prepared_ = std::move(prepared);
  state_.selectionStart = state_.selectionEnd = {};
  updateGeometry();
  update();
}

void ChatMarkdownView::layOut(int width) const {
  if (prepared_.document) prepared_.document->layOut(width);
}

int ChatMarkdownView::heightForWidth(int width) const {
  if (!prepared_.document) return 0;
  layOut(width);
  return int(std::ceil(prepared_.document->size().height()));
}

QSize ChatMarkdownView::sizeHint() const {
  const int width = qMax(this->width(), 200);
  return {width, heightForWidth(width)};
}

void ChatMarkdownView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOut(width());
}

void ChatMarkdownView::paintEvent(QPaintEvent* event) {
  if (!prepared_.document) return;
  layOut(width());
  QPainter painter(this);
  painter.setClipRect(event->rect());
  prepared_.document->paint(painter, event->rect(), state_);
}

QString ChatMarkdownView::anchorAt(const QPointF& point) const {
  if (!prepared_.document) return {};
  layOut(width());
  return prepared_.document->anchorAt(point);
}

bool ChatMarkdownView::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  // Only a code block's copy label has a tooltip; the other links' targets need none.
  if (MarkdownLinkPolicy::actionFor(QUrl(anchorAt(help->pos()))) == MarkdownLinkAction::copyCode) {
    QToolTip::showText(help->globalPos(), QStringLiteral("复制这段代码"), this);
  } else {
    QToolTip::hideText();
    event->ignore();
  }
  return true;
}

void ChatMarkdownView::mouseMoveEvent(QMouseEvent* event) {
  if (selecting_ && (event->buttons() & Qt::LeftButton) && prepared_.document) {
    state_.selectionEnd = prepared_.document->positionAt(event->position());
    update();
  }
  setCursor(anchorAt(event->position()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
  QWidget::mouseMoveEvent(event);
}

void ChatMarkdownView::mousePressEvent(QMouseEvent* event) {
  pressedAnchor_.clear();
  if (event->button() == Qt::LeftButton && prepared_.document) {
    pressedAnchor_ = anchorAt(event->position());
    state_.selectionStart = state_.selectionEnd = prepared_.document->positionAt(event->position());
    selecting_ = true;
    update();
  }
  QWidget::mousePressEvent(event);
}

void ChatMarkdownView::mouseReleaseEvent(QMouseEvent* event) {
  const QString anchor = anchorAt(event->position());
  // A click opens a link; a drag that selected text does not.
  if (event->button() == Qt::LeftButton && !anchor.isEmpty() && anchor == pressedAnchor_ &&
      state_.selectionStart == state_.selectionEnd)
    activateLink(anchor);
  selecting_ = false;
  pressedAnchor_.clear();
  QWidget::mouseReleaseEvent(event);
}

void ChatMarkdownView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    if (const QString text = selectedText(); !text.isEmpty())
      QGuiApplication::clipboard()->setText(text);
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
    return;
  }
  QWidget::keyPressEvent(event);
}

QString ChatMarkdownView::selectedText() const {
  if (!prepared_.document) return {};
  return prepared_.document->textBetween(state_.selectionStart, state_.selectionEnd);
}

QString ChatMarkdownView::plainText() const {
  if (!prepared_.document || prepared_.document->paragraphs.empty()) return {};
  return prepared_.document->textBetween({0, 0}, prepared_.document->end());
}

void ChatMarkdownView::selectAll() {
  if (!prepared_.document) return;
  state_.selectionStart = {};
  for (int i = 0; i < int(prepared_.document->paragraphs.size()); ++i)
    if (prepared_.document->paragraphs[size_t(i)].selectable) {
      state_.selectionStart = {i, 0};
      break;
    }
  state_.selectionEnd = prepared_.document->end();
  update();
}

MarkdownLinkAction ChatMarkdownView::activateLink(const QString& href) {
  const QUrl url(href);
  const MarkdownLinkAction action = MarkdownLinkPolicy::actionFor(url);
  switch (action) {
    case MarkdownLinkAction::openExternally:
      if (openExternalURL) openExternalURL(url);
      break;
    case MarkdownLinkAction::route:
      Q_EMIT routeRequested(url);
      break;
    case MarkdownLinkAction::copyCode: {
      bool ok = false;
      const int index = url.path().toInt(&ok);
      const QStringList codeBlocks =
          prepared_.document ? prepared_.document->codeBlocks : QStringList();
      if (!ok || index < 0 || index >= codeBlocks.size()) return MarkdownLinkAction::refuse;
      QGuiApplication::clipboard()->setText(codeBlocks.at(index));
      // Each copy schedules its own reset and none is cancelled, so a second click within the
      // time ends the feedback at the first click's time.
      if (!state_.copiedCode.contains(index)) state_.copiedCode.append(index);
      QTimer::singleShot(copiedFeedbackMSecs, this, [this, index] {
        state_.copiedCode.removeAll(index);
        update();
        Q_EMIT copiedFeedbackEnded(index);
      });
      update();
      Q_EMIT codeCopied(index);
      break;
    }
    case MarkdownLinkAction::refuse:
      AppLogger::shared().log(QStringLiteral("Chat"),
                              QStringLiteral("链接未打开：不支持的地址类型 scheme=") + url.scheme(),
                              AppLogger::Level::warn);
      break;
  }
  return action;
}
