#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The persona page's tabs, in order.
const QStringList& personaTabs();

// A new draft the persona wrote for the user ("persona_draft").
struct PersonaDraftFrame {
  QString draftId;
  QString matterId;
  QString tenantCode;
  std::optional<QString> kind;
  std::optional<QString> docTitle;
  std::optional<QString> actorName;
  std::optional<QString> snippet;

  friend bool operator==(const PersonaDraftFrame&, const PersonaDraftFrame&) = default;

  static std::optional<PersonaDraftFrame> parse(const QJsonObject& frame);
  // "追问", "飞书私聊", "回复", else "草稿".
  QString kindLabel() const;
  QString notificationTitle() const;
  QString notificationBody() const;
};

// A notice that opens a tab of the persona page ("persona_talk").
struct PersonaTabNoticeFrame {
  QString type;
  QString tab;
  bool tabFellBack = false;
  QString title;
  QString body;
  QString tenantCode;

  friend bool operator==(const PersonaTabNoticeFrame&, const PersonaTabNoticeFrame&) = default;

  static std::optional<PersonaTabNoticeFrame> parse(const QJsonObject& frame);
};

// Why a notice of `frameTenant` is not shown while the app is on `currentTenant`; none: shown.
std::optional<QString> personaNoticeSuppressReason(const QString& frameTenant,
                                                   const std::optional<QString>& currentTenant);

// What one persona frame is; none when it is no persona frame.
struct PersonaDelegateFrameRoute {
  struct Other {
    QString type;
    std::optional<QString> matterId;
    friend bool operator==(const Other&, const Other&) = default;
  };
  std::variant<PersonaDraftFrame, PersonaTabNoticeFrame, Other> value;

  static std::optional<PersonaDelegateFrameRoute> parse(const QJsonObject& frame);
};

// "draftId" and "matterId": a non-empty string, or an integer as its decimal text.
std::optional<QString> personaFrameId(const QJsonObject& frame, const QString& key);

// One exchange with a persona delegate endpoint, classified.
struct PersonaDelegateOutcome {
  enum class Kind { ok, unavailable, rejected, noAnswer, conflict, acceptedUnclear, queued };
  Kind kind = Kind::noAnswer;
  QJsonObject payload = {};
  QString message = {};

  // "ok", "queued", or the case's name, ": " and its message.
  QString description() const;
  // `status` none: the reply was no HTTP reply.
  static PersonaDelegateOutcome classify(std::optional<int> status,
                                         const std::optional<QJsonObject>& answer);
};

// Whether a return to the app is worth a refresh: never the activation at launch, then at most
// once per 2 seconds.
struct PersonaResumeGate {
  bool sawLaunchActivation = false;
  std::optional<QDateTime> lastPushAt;

  bool shouldRefresh(const QDateTime& now);
};
