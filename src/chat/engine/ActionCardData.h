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

    // None unless "label" and "kind" are non-empty strings.
    static std::optional<ActionButton> fromJson(const QJsonObject& json);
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
  // skipped.
  static std::optional<ActionCardData> fromJson(const QJsonObject& json,
                                                const QDateTime& receivedAt);
};
