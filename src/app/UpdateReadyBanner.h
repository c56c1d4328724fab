#pragma once

#include "app/UpdateBannerCard.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QShortcut;
class SettingsStore;
class UpdateCheckService;

// The signed-in window's update banner: a card with the staged version, the release notes and
// an install button, or, while an install downloads a newer version, its progress. "稍后"
// hides the card for this banner's life; "忽略这个版本" keeps it away for that version
// ("update.dismissedVersion"). After an install it says why a package was refused, or where
// the handed-over package lies when no file manager showed it, until the user dismisses it; a
// download cut on its way says so with "重新下载", and a ready card whose first archive was
// damaged and fetched again says that too.
// It only reads the update service and calls its install.
class UpdateReadyBanner : public QWidget {
  Q_OBJECT

 public:
  enum class Card { none, ready, progress, refused, handedOver, interrupted };

  static inline const QString dismissedVersionKey = QStringLiteral("update.dismissedVersion");

  UpdateReadyBanner(UpdateCheckService& updater, SettingsStore& settings,
                    QWidget* parent = nullptr);

  // Which card shows for these values.
  static Card cardFor(const UpdateCheckService& updater, bool snoozed,
                      const QString& dismissedVersion);
  // The notes without their leading "#" title lines; the whole text when nothing else remains.
  static QString releaseNotesBody(const QString& notes);
  // "50%": the progress times 100 with the fraction dropped.
  static QString percentText(double progress);

  Card card() const { return card_; }
  bool isSnoozed() const { return snoozed_; }
  QPushButton* installButton() const { return install_; }
  QPushButton* openFolderButton() const { return notice_.openFolder; }
  QPushButton* dismissButton() const { return notice_.dismiss; }
  QLabel* interruptedText() const { return interruptedText_; }
  QPushButton* redownloadButton() const { return redownload_; }

 signals:
  void cardChanged();

 private:
  void refresh();

  UpdateCheckService& updater_;
  SettingsStore& settings_;
  bool snoozed_ = false;
  Card card_ = Card::none;
  UpdateBannerCard* readyCard_;
  UpdateBannerCard* progressCard_;
  UpdateBannerCard* noticeCard_;
  UpdateBannerCard* interruptedCard_;
  QLabel* interruptedText_;
  QPushButton* redownload_;
  QLabel* title_;
  QLabel* fromTo_;
  QLabel* refetched_;
  QLabel* notes_;
  QLabel* error_;
  QLabel* progressText_;
  UpdateBannerCard::Notice notice_;
  QPushButton* install_;
  QShortcut* returnKey_;
};
