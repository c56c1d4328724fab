#include "chat/ui/ArtifactsPopover.h"

#include "chat/sessions/ArtifactService.h"
#include "chat/ui/ArtifactsPopoverBody.h"
#include "ui/DesignTokens.h"
#include "ui/SemanticColors.h"
#include "ui/ShadowToken.h"
#include "ui/ThemeManager.h"

#include <QDesktopServices>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The card's two shadows: a close one that sets it on the surface and the popover's wide one.
ShadowToken artifactContactShadow(bool dark) {
  return {SemanticColors::forDarkMode(dark).popoverContactShadow, 3, 0, 1};
}

ShadowToken artifactPopoverShadow(bool dark) {
  ShadowToken shadow = DesignTokens::popoverShadow();
  if (dark) shadow.color.setAlphaF(0.55);
  return shadow;
}

}  // namespace

ArtifactsPopover::ArtifactsPopover(QString sessionId, ArtifactService& service, ThemeManager& theme,
                                   Options options, QWidget* parent)
    : QWidget(parent), sessionId_(std::move(sessionId)), service_(service), theme_(theme) {
  setAttribute(Qt::WA_TranslucentBackground);
  ArtifactRow::OpenURL openURL = options.openURL
                                     ? std::move(options.openURL)
                                     : [](const QUrl& url) { QDesktopServices::openUrl(url); };
  body_ = new ArtifactsPopoverBody(theme, std::move(openURL), std::move(options.now), this);
  body_->setOnClose(std::move(options.onClose));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(shadowMargins());
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(body_);

  body_->setItems(service_.items());
  body_->setLoading(service_.isLoading());
  connect(&service_, &ArtifactService::itemsChanged, this,
          [this] { body_->setItems(service_.items()); });
  connect(&service_, &ArtifactService::isLoadingChanged, this,
          [this] { body_->setLoading(service_.isLoading()); });
  connect(&theme_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

QMargins ArtifactsPopover::shadowMargins() {
  const ShadowToken wide = DesignTokens::popoverShadow();
  const int spread = int(std::ceil(wide.radius / 2));
  return {spread, spread, spread, spread + int(std::ceil(wide.y))};
}

void ArtifactsPopover::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  service_.fetch(sessionId_, false);
}

void ArtifactsPopover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool dark = theme_.isDarkMode();
  const QRectF card = QRectF(body_->geometry());
  const qreal radius = ArtifactsPopoverBody::cornerRadius;
  artifactPopoverShadow(dark).paint(painter, card, radius);
  artifactContactShadow(dark).paint(painter, card, radius);
}
