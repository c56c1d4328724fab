#pragma once

#include <QWidget>

#include <functional>

class QPushButton;
class QShortcut;
class UpdateCheckService;

// The frame of the update banners: a rounded card (or a capsule) filled with the window
// background, a one-point border and a soft shadow below. Colours follow the theme.
class UpdateBannerCard : public QWidget {
  Q_OBJECT

 public:
  enum class Shape { card, capsule };

  explicit UpdateBannerCard(Shape shape, QWidget* parent = nullptr);

  // The small spinner of a download in progress, 16 points square.
  static QWidget* makeSpinner(QWidget* parent);
  // Makes `install` install the staged update and gives `owner` a Return key that presses it
  // while `readyShows` and it is enabled. Return belongs to the install button only while it
  // shows (the banner enables the key with its ready face); otherwise the window's fields keep it.
  static QShortcut* wireInstall(QWidget* owner, QPushButton* install, UpdateCheckService& updater,
                                std::function<bool()> readyShows);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Shape shape_;
};
