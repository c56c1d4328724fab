#include "app/LoginUpdateBanner.h"

#include "app/UpdateBannerCard.h"
#include "app/UpdateReadyBanner.h"
#include "chat/ui/ElidedLabel.h"
#include "diagnostics/UpdateCheckService.h"
#include "ui/DesignTokens.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/ThemeManager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

LoginUpdateBanner::LoginUpdateBanner(UpdateCheckService& updater, QWidget* parent)
    : QWidget(parent),
      updater_(updater),
      readyPill_(new UpdateBannerCard(UpdateBannerCard::Shape::capsule, this)),
      downloadPill_(new UpdateBannerCard(UpdateBannerCard::Shape::capsule, this)),
      noticePill_(new UpdateBannerCard(UpdateBannerCard::Shape::capsule, this)) {
  setObjectName(QStringLiteral("LoginUpdateBanner"));
  QFont medium = DesignTokens::formTextFont();
  medium.setWeight(QFont::Medium);

  auto* ready = kitRow(readyPill_, {16, 10, 16, 10}, 12);
  auto* symbol = new QLabel(readyPill_);
  symbol->setObjectName(QStringLiteral("update-ready-symbol"));
  symbol->setPixmap(Icons::pixmap(QStringLiteral("arrow.down.circle.fill"),
                                  ThemeManager::shared().currentTheme().accent, 16,
                                  devicePixelRatioF()));
  ready->addWidget(symbol);
  readyText_ = new ElidedLabel(QString(), medium, ThemeManager::shared().currentTheme().text,
                               Qt::ElideMiddle, readyPill_);
  readyText_->setObjectName(QStringLiteral("update-ready-text"));
  ready->addWidget(readyText_);
  install_ = new QPushButton(readyPill_);
  install_->setObjectName(QStringLiteral("update-install-button"));
  ready->addWidget(install_);

  auto* download = kitRow(downloadPill_, {16, 10, 16, 10}, 12);
  download->addWidget(UpdateBannerCard::makeSpinner(downloadPill_));
  downloadText_ = new QLabel(downloadPill_);
  downloadText_->setFont(DesignTokens::formTextFont());
  download->addWidget(downloadText_);

  notice_ = UpdateBannerCard::Notice::build(
      kitRow(noticePill_, {16, 10, 16, 10}, 12), noticePill_, updater_, [this] {
        return pill_ == Pill::notice ? UpdateBannerCard::Notice::kindFor(updater_)
                                     : UpdateBannerCard::Notice::Kind::none;
      });
  notice_.text->setFont(DesignTokens::formTextFont());

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 14, 0, 0);
  column->addWidget(readyPill_, 0, Qt::AlignHCenter);
  column->addWidget(downloadPill_, 0, Qt::AlignHCenter);
  column->addWidget(noticePill_, 0, Qt::AlignHCenter);
  column->addStretch();

  returnKey_ = UpdateBannerCard::wireInstall(this, install_, updater_,
                                             [this] { return pill_ == Pill::ready; });
  connect(&updater_, &UpdateCheckService::changed, this, &LoginUpdateBanner::refresh);
  connect(&ThemeManager::shared(), &ThemeManager::themeChanged, this, &LoginUpdateBanner::refresh);
  refresh();
}

LoginUpdateBanner::Pill LoginUpdateBanner::pillFor(const UpdateCheckService& updater) {
  if (updater.updateReady() && updater.stagedVersion()) return Pill::ready;
  if (updater.isDownloading() && updater.downloadingVersion()) return Pill::download;
  if (UpdateBannerCard::Notice::kindFor(updater) != UpdateBannerCard::Notice::Kind::none)
    return Pill::notice;
  return Pill::none;
}

QString LoginUpdateBanner::downloadText(const UpdateCheckService& updater) {
  const QString percent = UpdateReadyBanner::percentText(updater.downloadProgress());
  if (const auto notice = updater.revalidateNotice()) return *notice + QLatin1Char(' ') + percent;
  return QStringLiteral("新版 v") + updater.downloadingVersion().value_or(QString()) +
         QStringLiteral(" 下载中 ") + percent;
}

void LoginUpdateBanner::refresh() {
  pill_ = pillFor(updater_);
  readyPill_->setVisible(pill_ == Pill::ready);
  returnKey_->setEnabled(pill_ == Pill::ready);
  downloadPill_->setVisible(pill_ == Pill::download);
  noticePill_->setVisible(pill_ == Pill::notice);
  notice_.show(UpdateBannerCard::Notice::kindFor(updater_), updater_);
  setAttribute(Qt::WA_TransparentForMouseEvents, pill_ == Pill::none);
  readyText_->setColor(ThemeManager::shared().currentTheme().text);
  readyText_->setText(QStringLiteral("新版 v") + updater_.stagedVersion().value_or(QString()) +
                      QStringLiteral(" 已就绪"));
  // The app verifies the package and hands it over; it does not update itself.
  install_->setText(updater_.busyStatusText(UpdateCheckService::installActionText()));
  install_->setEnabled(!updater_.isBusy());
  downloadText_->setText(downloadText(updater_));
}

bool LoginUpdateBanner::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // The pills' layouts have taken their new sizes by now.
  if (event->type() == QEvent::LayoutRequest && sizeHint() != placedHint_) {
    placedHint_ = sizeHint();
    emit sizeHintChanged();
  }
  return handled;
}
