#pragma once

#include "chat/ui/ArtifactRow.h"

#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>

class ArtifactService;
class ArtifactsPopoverBody;
class ThemeManager;

// The floating card of a session's outputs in the chat column: the outputs card over its two
// shadows, showing the service's list and whether it is loading. When shown it asks the
// service for the session's list unless that list is loaded already.
class ArtifactsPopover : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    // Closes the card; without it the card has no close button.
    std::function<void()> onClose;
    // Empty: the desktop's default handler.
    ArtifactRow::OpenURL openURL;
    // Empty: the computer's clock.
    ArtifactRow::Now now;
  };

  ArtifactsPopover(QString sessionId, ArtifactService& service, ThemeManager& theme,
                   Options options, QWidget* parent = nullptr);

  const QString& sessionId() const { return sessionId_; }
  ArtifactsPopoverBody* body() const { return body_; }
  // The room around the card that its shadows take; the host places the card inside it.
  static QMargins shadowMargins();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString sessionId_;
  ArtifactService& service_;
  ThemeManager& theme_;
  ArtifactsPopoverBody* body_;
};
