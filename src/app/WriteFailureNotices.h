#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

// Tells the user of the app's own files that could not be written (settings, the account's
// config.json, the session cache): one notice naming the folder and the cause,
// "设置无法保存：磁盘已满（~/.config/Velto）", at most once a minute for each kind of file, however
// often the writes fail meanwhile.
class WriteFailureNotices : public QObject {
  Q_OBJECT

 public:
  // The account's file says "设置" as the settings do; each has its own minute.
  enum class Kind { settings, account, sessionCache };
  // `show` puts a notice on screen; `nowMSecs` is a steady clock (milliseconds), so a moved wall
  // clock neither silences nor repeats the notice.
  WriteFailureNotices(std::function<void(const QString& notice)> show,
                      std::function<qint64()> nowMSecs, QObject* parent = nullptr);

  void report(Kind kind, const QString& folder, const QString& cause);
  static QString text(Kind kind, const QString& folder, const QString& cause);

 private:
  std::function<void(const QString&)> show_;
  std::function<qint64()> nowMSecs_;
  QHash<int, qint64> lastShown_;
};
