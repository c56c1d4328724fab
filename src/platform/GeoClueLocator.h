#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// One position of the machine from GeoClue2 on the system bus (or the bus given): a client of
// the manager with our desktop id and the exact accuracy level, started until its first
// LocationUpdated, then stopped. Lives on one thread with an event loop; `locate` and `cancel`
// are called there and the answer comes back there.
class GeoClueLocator : public QObject {
  Q_OBJECT

 public:
  static inline const QString service = QStringLiteral("org.freedesktop.GeoClue2");
  static inline const QString managerPath = QStringLiteral("/org/freedesktop/GeoClue2/Manager");
  static inline const QString managerInterface = QStringLiteral("org.freedesktop.GeoClue2.Manager");
  static inline const QString clientInterface = QStringLiteral("org.freedesktop.GeoClue2.Client");
  static inline const QString locationInterface =
      QStringLiteral("org.freedesktop.GeoClue2.Location");

  struct Fix {
    double latitude = 0;
    double longitude = 0;
    double accuracy = 0;  // horizontal, metres
    double altitude = 0;  // metres
  };
  struct Outcome {
    std::optional<Fix> fix;
    // Without a fix: whether the service refused us, else what went wrong.
    bool denied = false;
    QString error;
  };
  using Completion = std::function<void(const Outcome&)>;

  explicit GeoClueLocator(QString desktopId, QObject* parent = nullptr);
  GeoClueLocator(const QDBusConnection& bus, QString desktopId, QObject* parent = nullptr);

  // Asks for one position; `done` runs once. A request still running is answered as cancelled
  // and replaced. Without an answer the client is stopped after `limitMs` all the same.
  void locate(Completion done, int limitMs = 60'000);
  // Stops the running request; its completion is not called.
  void cancel();

 private Q_SLOTS:
  void onLocationUpdated(const QDBusObjectPath& previous, const QDBusObjectPath& current);

 private:
  void finish(const Outcome& outcome);
  // Sends `message`; its reply goes to `answered` while the request of `generation` still runs,
  // and an error reply finishes that request instead.
  template <typename Reply, typename Answered>
  void call(const QDBusMessage& message, quint64 generation, Answered answered);
  void stopClient();

  QDBusConnection bus_;
  QString desktopId_;
  QString clientPath_;
  Completion done_;
  quint64 generation_ = 0;
};
