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
  // while `readyShows`, it is enabled and the focus is within `owner`. The window's fields keep
  // their own Return (a sign-in code, a search) also while the banner shows.
  static QShortcut* wireInstall(QWidget* owner, QPushButton* install, UpdateCheckService& updater,
                                std::function<bool()> readyShows);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Shape shape_;
};
