#include "app/UpdateReadyBanner.h"

#include "app/UpdateBannerCard.h"
#include "diagnostics/ReleaseNotesBody.h"
#include "diagnostics/UpdateCheckService.h"
#include "platform/BuildInfo.h"
#include "platform/SettingsStore.h"
#include "ui/DesignTokens.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

constexpr int readyCardMaxWidth = 620;

QLabel* bannerLabel(const QFont& font, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(font);
  label->setWordWrap(true);
  return label;
}

QPushButton* plainButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFlat(true);
  button->setFont(DesignTokens::formTextFont());
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QLabel* symbolLabel(const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(Icons::pixmap(name, ThemeManager::shared().currentTheme().accent, 16,
                                 parent->devicePixelRatioF()));
  return label;
}

}  // namespace

UpdateReadyBanner::UpdateReadyBanner(UpdateCheckService& updater, SettingsStore& settings,
                                     QWidget* parent)
    : QWidget(parent),
      updater_(updater),
      settings_(settings),
      readyCard_(new UpdateBannerCard(UpdateBannerCard::Shape::card, this)),
      progressCard_(new UpdateBannerCard(UpdateBannerCard::Shape::card, this)),
      noticeCard_(new UpdateBannerCard(UpdateBannerCard::Shape::card, this)),
      interruptedCard_(new UpdateBannerCard(UpdateBannerCard::Shape::card, this)) {
  setObjectName(QStringLiteral("UpdateReadyBanner"));
  QFont titleFont = DesignTokens::formTextFont();
  titleFont.setBold(true);
  const QFont callout = DesignTokens::formTextFont();

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  header->addWidget(symbolLabel(QStringLiteral("sparkles"), readyCard_));
  title_ = bannerLabel(titleFont, readyCard_);
  title_->setWordWrap(false);
  header->addWidget(title_);
  header->addSpacing(12);
  header->addStretch();
  install_ = new QPushButton(readyCard_);
  install_->setObjectName(QStringLiteral("update-install-button"));
  header->addWidget(install_);
  auto* later = plainButton(QStringLiteral("稍后"), readyCard_);
  later->setObjectName(QStringLiteral("update-later-button"));
  header->addWidget(later);
  auto* ignore = plainButton(QStringLiteral("忽略这个版本"), readyCard_);
  ignore->setObjectName(QStringLiteral("update-ignore-button"));
  header->addWidget(ignore);

  auto* ready = kitColumn(readyCard_, {16, 12, 16, 12}, 8);
  ready->addLayout(header);
  fromTo_ = bannerLabel(callout, readyCard_);
  // A damaged archive was fetched again: the card that comes back says so.
  refetched_ = bannerLabel(callout, readyCard_);
  refetched_->setObjectName(QStringLiteral("update-refetch-notice"));
  notes_ = bannerLabel(callout, readyCard_);
  error_ = bannerLabel(callout, readyCard_);
  error_->setObjectName(QStringLiteral("update-error"));
  ready->addWidget(fromTo_);
  ready->addWidget(refetched_);
  ready->addWidget(notes_);
  ready->addWidget(error_);
  readyCard_->setMaximumWidth(readyCardMaxWidth);

  auto* progress = kitRow(progressCard_, {16, 12, 16, 12}, 10);
  progress->addWidget(UpdateBannerCard::makeSpinner(progressCard_));
  QFont medium = DesignTokens::formTextFont();
  medium.setWeight(QFont::Medium);
  progressText_ = bannerLabel(medium, progressCard_);
  progress->addWidget(progressText_);
  progress->addStretch();
  progressCard_->setMaximumWidth(readyCardMaxWidth);

  // After an install: the refusal, or where the handed-over package lies (a second line).
  auto* notice = UpdateBannerCard::lineRow(noticeCard_);
  notice->addWidget(symbolLabel(QStringLiteral("sparkles"), noticeCard_));
  notice_ = UpdateBannerCard::Notice::build(notice, noticeCard_, updater_, [this] {
    return card_ == Card::refused      ? UpdateBannerCard::Notice::Kind::refused
           : card_ == Card::handedOver ? UpdateBannerCard::Notice::Kind::handedOver
                                       : UpdateBannerCard::Notice::Kind::none;
  });
  notice_.text->setFont(callout);
  UpdateBannerCard::fitToLine({notice_.openFolder, notice_.retry, notice_.dismiss});
  noticeCard_->setMaximumWidth(readyCardMaxWidth);

  // A download cut on its way: said in plain words, with a way to fetch it again.
  auto* interrupted = UpdateBannerCard::lineRow(interruptedCard_);
  interrupted->addWidget(symbolLabel(QStringLiteral("sparkles"), interruptedCard_));
  interruptedText_ = UpdateBannerCard::lineText(QString(), callout, interruptedCard_);
  interruptedText_->setObjectName(QStringLiteral("update-interrupted-text"));
  interrupted->addWidget(interruptedText_, 1);
  redownload_ = new QPushButton(QStringLiteral("重新下载"), interruptedCard_);
  redownload_->setObjectName(QStringLiteral("update-redownload-button"));
  interrupted->addWidget(redownload_);
  auto* putAway = plainButton(QStringLiteral("知道了"), interruptedCard_);
  putAway->setObjectName(QStringLiteral("update-interrupted-dismiss"));
  interrupted->addWidget(putAway);
  UpdateBannerCard::fitToLine({redownload_, putAway});
  connect(redownload_, &QPushButton::clicked, this, [this] { updater_.retryDownload(); });
  connect(putAway, &QPushButton::clicked, this, [this] { updater_.setDownloadInterrupted(false); });

  auto* column = kitColumn(this, {0, 0, 0, 0}, 8);
  column->addWidget(readyCard_, 0, Qt::AlignHCenter);
  column->addWidget(progressCard_, 0, Qt::AlignHCenter);
  column->addWidget(noticeCard_, 0, Qt::AlignHCenter);
  column->addWidget(interruptedCard_, 0, Qt::AlignHCenter);
  column->addStretch();

  // Return installs while the ready card shows and the service is idle.
  returnKey_ = UpdateBannerCard::wireInstall(this, install_, updater_,
                                             [this] { return card_ == Card::ready; });
  connect(later, &QPushButton::clicked, this, [this] {
    snoozed_ = true;
    refresh();
  });
  connect(ignore, &QPushButton::clicked, this, [this] {
    settings_.setValue(dismissedVersionKey, updater_.stagedVersion().value_or(QString()));
    refresh();
  });
  connect(&updater_, &UpdateCheckService::changed, this, &UpdateReadyBanner::refresh);
  connect(&ThemeManager::shared(), &ThemeManager::themeChanged, this, &UpdateReadyBanner::refresh);
  refresh();
}

UpdateReadyBanner::Card UpdateReadyBanner::cardFor(const UpdateCheckService& updater, bool snoozed,
                                                   const QString& dismissedVersion) {
  const QString staged = updater.stagedVersion().value_or(QString());
  if (updater.updateReady() && !staged.isEmpty() && !snoozed && staged != dismissedVersion)
    return Card::ready;
  if (updater.autoInstallAfterDownload() && updater.revalidateNotice()) return Card::progress;
  switch (UpdateBannerCard::Notice::kindFor(updater)) {
    case UpdateBannerCard::Notice::Kind::refused:
      return Card::refused;
    case UpdateBannerCard::Notice::Kind::handedOver:
      return Card::handedOver;
    case UpdateBannerCard::Notice::Kind::none:
      break;
  }
  if (updater.downloadInterrupted() && !updater.isDownloading()) return Card::interrupted;
  return Card::none;
}

QString UpdateReadyBanner::releaseNotesBody(const QString& notes) {
  return ReleaseNotesBody::bodyText(notes);
}

QString UpdateReadyBanner::percentText(double progress) {
  return QString::number(int(progress * 100)) + QLatin1Char('%');
}

void UpdateReadyBanner::refresh() {
  const Card was = card_;
  card_ = cardFor(updater_, snoozed_, settings_.value(dismissedVersionKey).toString());
  readyCard_->setVisible(card_ == Card::ready);
  returnKey_->setEnabled(card_ == Card::ready);
  progressCard_->setVisible(card_ == Card::progress);
  noticeCard_->setVisible(card_ == Card::refused || card_ == Card::handedOver);
  interruptedCard_->setVisible(card_ == Card::interrupted);
  interruptedText_->setText(UpdateCheckService::downloadInterruptedText());
  redownload_->setEnabled(!updater_.isBusy());
  notice_.show(UpdateBannerCard::Notice::kindFor(updater_), updater_);
  setAttribute(Qt::WA_TransparentForMouseEvents, card_ == Card::none);
  const QString staged = updater_.stagedVersion().value_or(QString());
  title_->setText(QStringLiteral("新版 v") + staged + QStringLiteral(" 已就绪"));
  install_->setText(updater_.busyStatusText(UpdateCheckService::installActionText()));
  install_->setEnabled(!updater_.isBusy());
  fromTo_->setText(UpdateCheckService::handOverLine(BuildInfo::shortVersion(), staged));
  const QString refetched = updater_.refetchNotice().value_or(QString());
  refetched_->setVisible(!refetched.isEmpty());
  refetched_->setText(refetched);
  const QString notes = updater_.releaseNotes().value_or(QString());
  notes_->setVisible(!notes.isEmpty());
  notes_->setText(notes.isEmpty() ? QString() : releaseNotesBody(notes));
  const QString error = updater_.updateError().value_or(QString());
  error_->setVisible(!error.isEmpty());
  error_->setText(error);
  progressText_->setText(updater_.revalidateNotice().value_or(QString()) + QLatin1Char(' ') +
                         percentText(updater_.downloadProgress()));
  const Theme& theme = ThemeManager::shared().currentTheme();
  QPalette secondary = palette();
  secondary.setColor(QPalette::WindowText, theme.textSecondary);
  fromTo_->setPalette(secondary);
  refetched_->setPalette(secondary);
  notes_->setPalette(secondary);
  QPalette red = palette();
  red.setColor(QPalette::WindowText, Qt::red);
  error_->setPalette(red);
  if (card_ != was) emit cardChanged();
}
