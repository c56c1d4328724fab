#pragma once

#include "app/UpdateBannerCard.h"

class AppState;
class QLabel;
class QPushButton;

// The notice strip's card that the keyring did not keep the sign-in: why, and which package
// brings a keyring, with "知道了". It shows while the app state says so.
class KeyringNoticeCard : public UpdateBannerCard {
  Q_OBJECT

 public:
  explicit KeyringNoticeCard(AppState& state, QWidget* parent = nullptr);

  QLabel* text() const { return text_; }
  QPushButton* dismissButton() const { return dismiss_; }

 signals:
  void shownChanged();

 private:
  void refresh();

  AppState& state_;
  QLabel* text_;
  QPushButton* dismiss_;
};
