#include "web/host/EmbeddedSiteView.h"

#include "ui/CentreLoadState.h"
#include "web/host/EmbeddedWebHost.h"
#include "web/host/WebView.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

EmbeddedSiteView::EmbeddedSiteView(EmbeddedWebHost& host, const std::optional<QString>& path,
                                   QWidget* parent)
    : QWidget(parent),
      host_(host),
      path_(path),
      layout_(new QVBoxLayout(this)),
      overlay_(new QWidget(this)),
      failureText_(new QLabel(overlay_)) {
  setObjectName(QStringLiteral("EmbeddedSiteView"));
  layout_->setContentsMargins(0, 0, 0, 0);
  overlay_->setAutoFillBackground(true);
  overlay_->setBackgroundRole(QPalette::Window);
  auto* column = new QVBoxLayout(overlay_);
  column->setSpacing(14);
  column->addStretch();
  auto* icon = new QLabel(overlay_);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(28, 28));
  icon->setAlignment(Qt::AlignCenter);
  column->addWidget(icon);
  failureText_->setWordWrap(true);
  failureText_->setAlignment(Qt::AlignCenter);
  failureText_->setMaximumWidth(420);
  failureText_->setForegroundRole(QPalette::PlaceholderText);
  column->addWidget(failureText_, 0, Qt::AlignHCenter);
  auto* retry = new QPushButton(QStringLiteral("重试"), overlay_);
  connect(retry, &QPushButton::clicked, &host_, &EmbeddedWebHost::retry);
  column->addWidget(retry, 0, Qt::AlignHCenter);
  column->addStretch();
  connect(&host_, &EmbeddedWebHost::failureChanged, this, [this] {
    updateFailure();
    reportLoadState();
    if (const std::optional<QString> failure = host_.failure()) Q_EMIT failed(*failure);
  });
  connect(&host_, &EmbeddedWebHost::pageFailed, this, [this](const QString& description) {
    pageFailed_ = true;
    reportLoadState();
    Q_EMIT failed(description);
  });
  if (path_) host_.open(*path_, false);
  attach();
  updateFailure();
  reportLoadState();
}

void EmbeddedSiteView::reportLoadState() {
  const WebView* view = host_.ensureWebView();
  CentreLoadState state = CentreLoadState::loaded;
  if (host_.failure() || pageFailed_)
    state = CentreLoadState::failed;
  else if (view->navigationPending() || view->url().isEmpty())
    state = CentreLoadState::loading;
  reportCentreLoadState(*this, state);
}

void EmbeddedSiteView::attach() {
  WebView* view = host_.ensureWebView();
  if (view->parentWidget() != this) {
    view->setParent(this);
    layout_->addWidget(view);
    // The view's loads are this site view's only while it holds the view: the next site view
    // that takes it leaves this one with nothing of it to hear.
    for (const QMetaObject::Connection& heard : viewLoads_) disconnect(heard);
    viewLoads_ = {
        connect(view, &QWebEngineView::loadStarted, this,
                [this] {
                  pageFailed_ = false;
                  reportCentreLoadState(*this, CentreLoadState::loading);
                }),
        connect(view, &QWebEngineView::loadFinished, this,
                [this](bool ok) {
                  pageFailed_ = pageFailed_ || !ok;
                  reportCentreLoadState(*this, pageFailed_ || host_.failure()
                                                   ? CentreLoadState::failed
                                                   : CentreLoadState::loaded);
                }),
    };
    view->installEventFilter(this);
  }
  view->show();
  overlay_->raise();
}

void EmbeddedSiteView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A page shown again after a sign-in, sign-out or tenant switch restarts as the new identity.
  host_.installIdentityScript(true);
  attach();
  if (path_) host_.open(*path_, false);
}

bool EmbeddedSiteView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ParentChange && watched->parent() != this) {
    for (const QMetaObject::Connection& heard : viewLoads_) disconnect(heard);
    viewLoads_.clear();
    watched->removeEventFilter(this);
  }
  return QWidget::eventFilter(watched, event);
}

void EmbeddedSiteView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  overlay_->setGeometry(rect());
}

void EmbeddedSiteView::updateFailure() {
  const std::optional<QString> failure = host_.failure();
  failureText_->setText(failure.value_or(QString()));
  overlay_->setVisible(failure.has_value());
  overlay_->setGeometry(rect());
  overlay_->raise();
}
