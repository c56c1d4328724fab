#pragma once

#include "chat/ui/ArtifactRow.h"

#include <QObject>
#include <QPointer>

class ArtifactService;
class ArtifactsPopover;
class ArtifactsPopoverHost;
class ThemeManager;
class WebSocketChatService;
class QWidget;

// The outputs card over a chat column's top-trailing corner: it keeps the column's
// ArtifactsPopoverHost in step with the chat (the shown session when the column appears and at
// every switch, the end of a streamed reply) and shows the card while the host says so, above
// the column's other views. Main thread.
class ArtifactsPanelOverlay : public QObject {
  Q_OBJECT

 public:
  // Room between the card and the column's top and trailing edges.
  static constexpr int topInset = 52;
  static constexpr int trailingInset = 14;

  struct Environment {
    WebSocketChatService& engine;
    ArtifactService& artifacts;
    ThemeManager& theme;
    // Empty: the desktop's default handler.
    ArtifactRow::OpenURL openURL = {};
  };

  ArtifactsPanelOverlay(Environment environment, QWidget* column);

  ArtifactsPopoverHost& host() const { return *host_; }
  // The card while it shows, else none.
  ArtifactsPopover* card() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void sync();
  void place();

  Environment env_;
  QWidget* column_;
  ArtifactsPopoverHost* host_;
  QPointer<ArtifactsPopover> card_;
};
