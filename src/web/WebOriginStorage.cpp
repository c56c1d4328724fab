#include "web/WebOriginStorage.h"

#include "core/AppLogger.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>

#include <memory>

namespace {

const QString kStorageTag = QStringLiteral("WebProfile");

QString wipeMark(const QString& storageRoot) {
  return storageRoot + QStringLiteral("/wipe-page-storage");
}

}  // namespace

void WebOriginStorage::clear(QWebEngineProfile* profile, const QStringList& origins,
                             QObject* context, std::function<void(int)> done) {
  if (!profile || origins.isEmpty()) {
    if (done) done(0);
    return;
  }
  auto left = std::make_shared<int>(int(origins.size()));
  auto cleared = std::make_shared<int>(0);
  const auto finishOne = [left, cleared, done](bool ok) {
    if (ok) ++*cleared;
    if (--*left > 0) return;
    AppLogger::shared().log(kStorageTag,
                            QStringLiteral("已清除 %1 个服务站点的页面存储").arg(*cleared));
    if (done) done(*cleared);
  };
  for (const QString& origin : origins) {
    auto* page = new QWebEnginePage(profile, context);
    // A document of the origin made from memory: it fetches nothing, and its storage is the
    // origin's own.
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [page, finishOne](bool loaded) {
      if (!loaded) {
        page->deleteLater();
        finishOne(false);
        return;
      }
      page->runJavaScript(
          QStringLiteral("(function () { try { localStorage.clear(); sessionStorage.clear(); "
                         "return localStorage.length === 0; } catch (e) { return false; } })()"),
          [page, finishOne](const QVariant& result) {
            page->deleteLater();
            finishOne(result.toBool());
          });
    });
    page->setHtml(QStringLiteral("<!doctype html><title></title>"),
                  QUrl(origin + QLatin1Char('/')));
  }
}

void WebOriginStorage::wipeAtNextStart(const QString& storageRoot) {
  if (storageRoot.isEmpty()) return;
  writeFileAtomically(wipeMark(storageRoot), QByteArrayLiteral("1\n"));
}

namespace {

void removePageStorage(const QString& storageRoot) {
  for (const char* folder : {"/storage/Local Storage", "/storage/Session Storage"})
    QDir(storageRoot + QLatin1String(folder)).removeRecursively();
}

}  // namespace

void WebOriginStorage::wipeNow(const QString& storageRoot) {
  if (storageRoot.isEmpty()) return;
  removePageStorage(storageRoot);
  AppLogger::shared().log(kStorageTag, QStringLiteral("已删掉网页的本地存储文件（退出登录）"));
}

bool WebOriginStorage::wipeIfAsked(const QString& storageRoot) {
  if (storageRoot.isEmpty() || !QFile::exists(wipeMark(storageRoot))) return false;
  removePageStorage(storageRoot);
  QFile::remove(wipeMark(storageRoot));
  AppLogger::shared().log(kStorageTag, QStringLiteral("上次退出登录后，已删掉网页的本地存储文件"));
  return true;
}
