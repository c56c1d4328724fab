#include "sidebar/PlanBadge.h"

#include "core/AppLogger.h"
#include "core/MainThreadCheck.h"
#include "state/AppState.h"

#include <QPainter>
#include <QPointer>
#include <QSet>

namespace {

// Addresses whose image failed in this run; the footer is rebuilt often, the log line is not.
QSet<QString>& failedBadgeAddresses() {
  static QSet<QString> addresses;
  return addresses;
}

}  // namespace

PlanBadge::PlanBadge(SidebarEnvironment environment, QWidget* parent)
    : QWidget(parent), env_(environment) {
  connect(&env_.state, &AppState::vipPackageChanged, this, &PlanBadge::reload);
  reload();
}

bool PlanBadge::failureLogged(const QString& address) {
  return failedBadgeAddresses().contains(address);
}

QSize PlanBadge::sizeHint() const {
  if (image_.isNull()) return {0, 0};
  const QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(23, 13), Qt::KeepAspectRatio);
  return fitted.toSize();
}

void PlanBadge::reload() {
  const std::optional<VipActivePackage>& package = env_.state.vipPackage();
  image_ = QImage();
  QString tip;
  if (package) {
    tip = package->packageName;
    if (!package->effectiveEnd.isEmpty())
      tip += QStringLiteral("（有效期至 ") + package->effectiveEnd + QStringLiteral("）");
  }
  setToolTip(tip);
  const QString address = package ? package->image.value_or(QString()) : QString();
  address_ = address;
  const QUrl url(address, QUrl::StrictMode);
  if (address.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
    updateGeometry();
    setVisible(false);
    return;
  }
  env_.ports.desktop->loadImage(
      url, [self = QPointer(this), address](const QImage& image, const QString& error) {
        VELTO_EXPECT_MAIN_THREAD();
        if (image.isNull() && !error.isEmpty() && !failedBadgeAddresses().contains(address)) {
          failedBadgeAddresses().insert(address);
          AppLogger::shared().log(QStringLiteral("VipPackage"),
                                  QStringLiteral("标识图标加载失败: ") + error,
                                  AppLogger::Level::error);
        }
        // Asked after the log: a failed image is logged even when the badge is gone.
        if (!self || self->address_ != address) return;
        self->image_ = image;
        self->setVisible(!image.isNull());
        self->updateGeometry();
        self->update();
      });
  updateGeometry();
  setVisible(false);
}

void PlanBadge::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSizeF fitted =
      QSizeF(image_.size()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatio);
  painter.drawImage(QRectF(QPointF(0, (height() - fitted.height()) / 2), fitted), image_);
}
