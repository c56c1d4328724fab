#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// One message of the travel chat. The assistant's reply starts empty and streaming and grows
// as the service's chunks arrive.
struct TravelMessage {
  enum class Role { user, assistant };

  QUuid id;
  Role role = Role::user;
  QString text;
  bool isStreaming = false;
  QDateTime timestamp;
  // A reply that broke off: its text so far stays, and the turn can be sent again.
  bool failed = false;

  friend bool operator==(const TravelMessage&, const TravelMessage&) = default;

  // A new message with a new id, made now.
  static TravelMessage make(Role role, const QString& text, bool isStreaming = false) {
    return TravelMessage{QUuid::createUuid(), role, text, isStreaming,
                         QDateTime::currentDateTimeUtc()};
  }
};

// Blanks of one line: tabs and space separators; line breaks are not blanks here, so a text of
// line breaks alone is not empty.
QString trimTravelBlanks(const QString& text);
