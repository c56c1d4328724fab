#pragma once

#include <QWidget>

class CloudPCConsent;
class QAbstractButton;
class ThemeManager;
class WebSocketChatService;

// The composer toolbar's chip while the shown session lets the AI use a cloud PC: "云电脑" with
// a close button that withdraws the consent (the pending one with no session yet). It shows
// and hides itself as the consent and the session change. Main thread.
class CloudPCChip : public QWidget {
  Q_OBJECT

 public:
  CloudPCChip(CloudPCConsent& consent, WebSocketChatService& engine, ThemeManager& theme,
              QWidget* parent = nullptr);

  QAbstractButton* closeButton() const { return close_; }
  // Whether the consent of the shown session is on, so that the toolbar shows the chip.
  bool shouldShow() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void sync();

  CloudPCConsent& consent_;
  WebSocketChatService& engine_;
  ThemeManager& theme_;
  QAbstractButton* close_;
};
