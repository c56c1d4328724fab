#pragma once

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

// Local copies of chat attachments that pages ask the app to open: one download per file and
// account, joined by every caller that asks while it runs, kept for later callers while the
// copy exists on disk. Main thread.
class AttachmentDownloads : public QObject {
  Q_OBJECT

 public:
  // The local path, or the user text of why not.
  using Done = std::function<void(const std::optional<QString>& path, const QString& error)>;

  AttachmentDownloads(QNetworkAccessManager& network, QString folder, QObject* parent = nullptr);

  // The cache key of a file: the address without its query (which carries temporary
  // credentials), the name, the reference id and the account scope.
  static QString cacheKey(const QUrl& url, const QString& name, const QString& refId,
                          const QString& scope);
  void file(const QUrl& url, const QString& name, const QString& refId, const QString& scope,
            qint64 limit, Done done);

 private:
  QNetworkAccessManager& network_;
  QString folder_;
  QHash<QString, QString> files_;
  QHash<QString, QList<Done>> requests_;
};

// What a page's "chat.file.open" needs of the app.
struct ChatFileOpenEnvironment {
  bool containerEnabled = true;
  std::function<std::optional<QString>()> currentSessionId;
  std::function<std::optional<QString>()> tenantCode;
  std::function<std::optional<QString>()> deviceToken;
  std::function<QString()> accountScope;
  AttachmentDownloads* downloads = nullptr;
  // Opens an office file; `done` gets the error text, empty when it opened.
  std::function<void(const QString& path, std::function<void(const QString& error)> done)>
      openOffice;
  std::function<void(const QString& sessionId, const QString& path)> openFileTab;
};

// Opens a chat attachment for the page of the session shown in the chat, and answers with the
// "chat.file.result" payload once (ok, or the error text).
void openChatFile(const QMap<QString, QString>& payload, const ChatFileOpenEnvironment& env,
                  std::function<void(const QJsonObject& answer)> answer);
