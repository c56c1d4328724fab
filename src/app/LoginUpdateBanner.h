#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QShortcut;
class UpdateBannerCard;
class UpdateCheckService;

// The login window's update pill: the staged version with an install button, or the download
// of a newer one with its progress. It only reads the update service and calls its install.
class LoginUpdateBanner : public QWidget {
  Q_OBJECT

 public:
  enum class Pill { none, ready, download };

  explicit LoginUpdateBanner(UpdateCheckService& updater, QWidget* parent = nullptr);

  static Pill pillFor(const UpdateCheckService& updater);
  // The download pill's text for the service's current values.
  static QString downloadText(const UpdateCheckService& updater);

  Pill pill() const { return pill_; }
  QPushButton* installButton() const { return install_; }

 private:
  void refresh();

  UpdateCheckService& updater_;
  Pill pill_ = Pill::none;
  UpdateBannerCard* readyPill_;
  UpdateBannerCard* downloadPill_;
  QLabel* readyText_;
  QLabel* downloadText_;
  QPushButton* install_;
  QShortcut* returnKey_;
};
