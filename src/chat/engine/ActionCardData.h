#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A card with buttons that the service pushes for a session; the bar above the composer
// shows the newest one. Buttons are told apart by their id, so neither type has equality.
struct ActionCardData {
  struct ActionButton {
    QString id;  // made when the button is read
    QString label;
    QString kind;  // "confirm", "reply", "open_url", "enable_cloud_pc", "dismiss", ...
    QString url;
    QString value;
    QString handleId;
    QString style;
    bool remember = false;

    // None unless "label" and "kind" are non-empty strings. Every button read gets a new id.
    static std::optional<ActionButton> parse(const QJsonObject& json);
  };

  QString source;
  QString title;
  QString message;
  QString layout;
  QList<ActionButton> actions;  // never empty
  std::optional<qint64> ttlSeconds;
  QDateTime receivedAt;
  bool repropose = false;

  // None when no valid button remains; entries of "actions" that are no valid button are
  // skipped, and "actions" counts only as an array of objects. A malformed card is simply
  // absent: what that means is the caller's to decide.
  static std::optional<ActionCardData> parse(
      const QJsonObject& json, const QDateTime& receivedAt = QDateTime::currentDateTimeUtc());

  // Whether a button's kind is exactly "confirm"; such a card keeps its message's stream from
  // being retried.
  static bool hasConfirmButton(const QList<ActionButton>& actions);
};
