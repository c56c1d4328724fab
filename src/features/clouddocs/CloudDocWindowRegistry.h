#pragma once

#include "features/clouddocs/CloudDocAuthCodes.h"
#include "features/clouddocs/DocInboxRecords.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class ConfigManager;
class QWebEngineProfile;
class QWidget;
class WebView;

// What document windows stand on; the app wires it once.
struct CloudDocWindowEnvironment {
  // The app's web profile, asked when a window opens; none where no web engine can start.
  std::function<QWebEngineProfile*()> profile;
  // The site's base address (`docWebBaseURL`).
  std::function<QString()> baseURL;
  // The owner of a page's requests.
  const ConfigManager* config = nullptr;
  // Hosts whose clicked links stay in the window (the service's, Feishu's and Lark's domains).
  QStringList inWindowHostSuffixes;
  // Opens an address with the system's handler; whether that started.
  std::function<bool(const QUrl&)> openInBrowser;
  // One auth code for a page.
  std::function<void(CloudDocAuthCodes::Completion)> fetchAuthCode;
};

// One top-level window per cloud document (and one for the document list), found again by its
// object name "clouddoc-<key>"; the registry holds their web views weakly to move them to an
// anchor. Main thread.
class CloudDocWindowRegistry : public QObject {
  Q_OBJECT

 public:
  explicit CloudDocWindowRegistry(CloudDocWindowEnvironment env, QObject* parent = nullptr);

  // The window key of a document id: the id trimmed, "__list__" for none.
  static QString windowKey(const QString& docId);
  // The open window of `key`, or none.
  static QWidget* findWindow(const QString& key);

  // Opens the document's window at the anchor, or brings its open window forward (moving it to
  // the anchor when one is given). Refusals are logged.
  void open(const std::optional<QString>& docId, const std::optional<CloudDocAnchor>& anchor);
  // Loads `url` in the window of `key`; false when no live web view is registered.
  bool navigate(const QString& key, const QUrl& url);

  const CloudDocWindowEnvironment& environment() const { return env_; }
  QUrl baseURL() const;

 private:
  CloudDocWindowEnvironment env_;
  QHash<QString, QPointer<WebView>> boxes_;
};
