#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The desktop's notification service as the app needs it: show a notice (replacing an earlier
// one of the same server id), learn whether a server answers, and hear which notice was
// clicked or closed. Main thread.
class DesktopNotifier : public QObject {
  Q_OBJECT

 public:
  struct Notice {
    QString title;
    QString body;
    // The server id of a shown notice this one replaces; 0 for a new one.
    quint32 replacesId = 0;
    QVariantMap hints;
  };
  // The server's id of the shown notice, or the reason it was not shown.
  using NotifyCompletion = std::function<void(std::optional<quint32> id, const QString& error)>;
  // Whether a server answers, with its error when none does.
  using ProbeCompletion = std::function<void(bool available, const QString& error)>;

  using QObject::QObject;

  virtual void notify(const Notice& notice, NotifyCompletion completion) = 0;
  virtual void probe(ProbeCompletion completion) = 0;

 Q_SIGNALS:
  // A click on the notice (action "default") or one of its buttons.
  void actionInvoked(quint32 id, const QString& actionKey);
  void closed(quint32 id);
};
