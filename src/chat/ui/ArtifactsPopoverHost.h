#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

class ArtifactService;

// What the chat column keeps about its outputs card: whether the card is open, and for which
// session it last opened by itself. It loads the current session's outputs on every switch,
// refreshes them when that session's reply has ended, opens the card by itself the first time
// a session's list fills (once per session, until another session took that place), and
// answers whether the card and the header's outputs chip show. Main thread.
class ArtifactsPopoverHost : public QObject {
  Q_OBJECT

 public:
  explicit ArtifactsPopoverHost(ArtifactService& service, QObject* parent = nullptr);

  // The chat panel was shown, or the chat engine's current session changed: the card closes
  // and the new session's outputs are loaded.
  void showSession(const std::optional<QString>& sessionId);
  // The chat engine's set of sessions streaming a reply changed: unless the current session is
  // among them, its outputs are fetched again.
  void streamingSessionsChanged(const QSet<QString>& streaming);
  // The header chip: opens or closes the card.
  void toggle();
  // The card's close button.
  void close();

  bool showArtifacts() const { return showArtifacts_; }
  const QString& didAutoShowArtifactsFor() const { return didAutoShowArtifactsFor_; }
  const QString& currentSessionId() const { return currentSessionId_; }
  // The card exists while it is open, a session is current and it has outputs.
  bool cardShown() const;
  // The header's outputs chip shows while a session is current and it has outputs.
  bool chipShown() const;

 Q_SIGNALS:
  // Any of the answers above may have changed.
  void changed();

 private:
  void itemsChanged();

  ArtifactService& service_;
  QString currentSessionId_;
  bool showArtifacts_ = false;
  QString didAutoShowArtifactsFor_;
  qsizetype itemCount_ = 0;
};
