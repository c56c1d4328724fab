#pragma once

#include "app/UpdateBannerCard.h"

#include <QWidget>

class ElidedLabel;
class QLabel;
class QPushButton;
class QShortcut;
class UpdateCheckService;

// The login window's update pill: the staged version with an install button, or the download
// of a newer one with its progress; after an install, the refusal or where the handed-over
// package lies, until dismissed. It only reads the update service and calls its install.
class LoginUpdateBanner : public QWidget {
  Q_OBJECT

 public:
  enum class Pill { none, ready, download, notice };

  explicit LoginUpdateBanner(UpdateCheckService& updater, QWidget* parent = nullptr);

  static Pill pillFor(const UpdateCheckService& updater);
  // The download pill's text for the service's current values.
  static QString downloadText(const UpdateCheckService& updater);

  Pill pill() const { return pill_; }
  QPushButton* installButton() const { return install_; }
  QPushButton* dismissButton() const { return notice_.dismiss; }

 Q_SIGNALS:
  // What the banner holds took another size: the window places it again.
  void sizeHintChanged();

 protected:
  bool event(QEvent* event) override;

 private:
  void refresh();

  UpdateCheckService& updater_;
  Pill pill_ = Pill::none;
  UpdateBannerCard* readyPill_;
  UpdateBannerCard* downloadPill_;
  UpdateBannerCard* noticePill_;
  UpdateBannerCard::Notice notice_;
  ElidedLabel* readyText_;
  QSize placedHint_;
  QLabel* downloadText_;
  QPushButton* install_;
  QShortcut* returnKey_;
};
