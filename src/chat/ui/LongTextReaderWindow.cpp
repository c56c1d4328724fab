#include "chat/ui/LongTextReaderWindow.h"

#include "chat/render/ChatMarkdownView.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/render/MarkdownTheme.h"
#include "chat/ui/LongMessageFold.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/KitLayoutClear.h"
#include "ui/SemanticColors.h"
#include "ui/ThemeManager.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

ChatLongTextReaderView::ChatLongTextReaderView(const QString& text, const QStringList& chunks,
                                               MarkdownRenderCache& cache,
                                               const ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      text_(text),
      chunks_(chunks),
      cache_(cache),
      theme_(theme),
      scroll_(new QScrollArea(this)) {
  setMinimumSize(480, 360);
  auto* layout = kitColumn(this, {}, 0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(20, 10, 20, 10);
  auto* count =
      new QLabel(QStringLiteral("共 %1 字").arg(LongMessageFold::characterCount(text)), this);
  count->setFont(appFont(15));
  QPalette palette = count->palette();
  palette.setColor(QPalette::WindowText,
                   SemanticColors::forDarkMode(theme.isDarkMode()).textSecondary);
  count->setPalette(palette);
  auto* copy = new QPushButton(QStringLiteral("复制全文"), this);
  connect(copy, &QPushButton::clicked, this, [this] {
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(text_);
  });
  header->addWidget(count);
  header->addStretch(1);
  header->addWidget(copy);
  layout->addLayout(header);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  layout->addWidget(divider);

  auto* content = new QWidget;
  column_ = kitColumn(content, {20, 20, 20, 20}, 8);
  column_->addStretch(1);
  scroll_->setWidget(content);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(scroll_, 1);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &ChatLongTextReaderView::fillVisible);
}

void ChatLongTextReaderView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  fillVisible();
}

void ChatLongTextReaderView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fillVisible();
}

void ChatLongTextReaderView::fillVisible() {
  // One screen of text beyond the visible part is made ahead, so scrolling finds it ready.
  const int wanted = scroll_->verticalScrollBar()->value() + 2 * scroll_->viewport()->height();
  if (made_ == 0 && !chunks_.isEmpty()) makeNextChunk();
  while (made_ < chunks_.size()) {
    scroll_->widget()->adjustSize();
    if (scroll_->widget()->layout()->sizeHint().height() > wanted) break;
    makeNextChunk();
  }
}

void ChatLongTextReaderView::makeNextChunk() {
  auto* view = new ChatMarkdownView;
  view->setPrepared(
      cache_.prepared(chunks_[made_], MarkdownTheme::forDarkMode(theme_.isDarkMode())));
  connect(view, &ChatMarkdownView::routeRequested, this, &ChatLongTextReaderView::routeRequested);
  column_->insertWidget(made_, view);
  ++made_;
}

LongTextReaderWindow::LongTextReaderWindow(MarkdownRenderCache& cache, const ThemeManager& theme)
    : cache_(cache), theme_(theme) {}

LongTextReaderWindow::~LongTextReaderWindow() {
  delete window_;
}

void LongTextReaderWindow::open(const QString& text) {
  auto* view =
      new ChatLongTextReaderView(text, LongMessageFold::splitReaderChunks(text), cache_, theme_);
  QObject::connect(view, &ChatLongTextReaderView::routeRequested, view, [this](const QUrl& link) {
    if (routeLink) routeLink(link);
  });
  if (!window_) {
    window_ = new QWidget(nullptr, Qt::Window);
    window_->setLayout(new QVBoxLayout);
    window_->layout()->setContentsMargins(0, 0, 0, 0);
    window_->resize(760, 820);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      window_->move(screen->availableGeometry().center() - window_->rect().center());
  }
  QLayout* layout = window_->layout();
  kitClearLayout(layout);
  layout->addWidget(view);
  window_->setWindowTitle(
      QStringLiteral("全文（%1 字）").arg(LongMessageFold::characterCount(text)));
  window_->show();
  window_->raise();
  window_->activateWindow();
}
