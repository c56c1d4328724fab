#include "sidebar/AccountAvatar.h"

#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "sidebar/SidebarPaint.h"
#include "state/AppState.h"
#include "ui/AppFont.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QPainter>
#include <QPainterPath>

AccountAvatar::AccountAvatar(SidebarEnvironment environment, int size, QWidget* parent)
    : QAbstractButton(parent), env_(environment), size_(size) {
  setFixedSize(size, size);
  setCursor(Qt::PointingHandCursor);
  connect(&env_.config, &ConfigManager::avatarVersionChanged, this, &AccountAvatar::reload);
  connect(&env_.state, &AppState::userAvatarURLChanged, this, &AccountAvatar::reload);
  connect(&env_.state, &AppState::userNameChanged, this, qOverload<>(&QWidget::update));
  connect(&env_.theme, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
  reload();
}

QString AccountAvatar::initial() const {
  const QString name = env_.state.userName().value_or(QString());
  if (name.isEmpty()) return QStringLiteral("?");
  return name.left(1).toUpper();
}

QSize AccountAvatar::sizeHint() const {
  return {size_, size_};
}

void AccountAvatar::reload() {
  image_ = env_.config.avatarThumbnail(size_);
  if (!image_.isNull()) {
    update();
    return;
  }
  const QString address = env_.state.userAvatarURL().value_or(QString());
  const QUrl url(address, QUrl::StrictMode);
  if (!address.isEmpty() && url.isValid() && !url.scheme().isEmpty() && loadingURL_ != address) {
    loadingURL_ = address;
    const auto stillLoading = [address](const AccountAvatar& avatar) {
      return avatar.loadingURL_ == address;
    };
    env_.ports.desktop->loadImage(
        url, guarded(this, stillLoading, [this](const QImage& image, const QString&) {
          image_ = image;
          update();
        }));
  }
  update();
}

void AccountAvatar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF box(0, 0, size_, size_);
  QPainterPath circle;
  circle.addEllipse(box);
  painter.setClipPath(circle);
  if (!image_.isNull()) {
    const QImage filled = image_.scaled(QSize(size_, size_) * devicePixelRatioF(),
                                        Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRectF source((filled.width() - size_ * devicePixelRatioF()) / 2,
                        (filled.height() - size_ * devicePixelRatioF()) / 2,
                        size_ * devicePixelRatioF(), size_ * devicePixelRatioF());
    painter.drawImage(box, filled, source);
    return;
  }
  const QColor accent = env_.theme.currentTheme().systemAccent;
  painter.fillRect(box, withOpacity(accent, 0.2));
  painter.setPen(accent);
  painter.setFont(appFont(14 * size_ / 32.0, QFont::DemiBold));
  painter.drawText(box, Qt::AlignCenter, initial());
}
