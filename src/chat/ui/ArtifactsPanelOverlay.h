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
// the column's other views. The card comes in from the top edge while fading in, and leaves the
// same way, over 0.15 s with an ease-out curve. Main thread.
class ArtifactsPanelOverlay : public QObject {
  Q_OBJECT

 public:
  // Room between the card and the column's top and trailing edges.
  static constexpr int topInset = 52;
  static constexpr int trailingInset = 14;
  static constexpr int transitionMSecs = 150;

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
  // A card on its way out, until it has gone.
  ArtifactsPopover* leavingCard() const;
  // How far `card` has come in (0 out of sight, 1 in place): its opacity and its share of the
  // way down from above the column.
  static qreal arrival(const ArtifactsPopover* card);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void sync();
  void place();
  // Eases `card` from `from` to `to` (arrival); a card that leaves is deleted at the end.
  void transition(ArtifactsPopover* card, qreal from, qreal to);
  void leave(ArtifactsPopover* card);
  // Where the card stands at rest.
  QPoint restingPlace(const ArtifactsPopover* card) const;
  static void setArrival(ArtifactsPopover* card, qreal arrival, QPoint rest);

  Environment env_;
  QWidget* column_;
  ArtifactsPopoverHost* host_;
  QPointer<ArtifactsPopover> card_;
  QPointer<ArtifactsPopover> leaving_;
};
