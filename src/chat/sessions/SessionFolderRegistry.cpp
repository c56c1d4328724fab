#include "chat/sessions/SessionFolderRegistry.h"

#include "chat/sessions/ConversationListCache.h"
#include "chat/sessions/SessionText.h"
#include "core/Background.h"
#include "core/ConfigManager.h"
#include "platform/AtomicFile.h"
#include "platform/SharedInstance.h"

#include <QDir>
#include <QFile>

SessionFolderRegistry::SessionFolderRegistry(const ConfigManager& config, QString supportFolder,
                                             LocalFolderRecord::IsProtected isProtected)
    : config_(config),
      supportFolder_(std::move(supportFolder)),
      writer_(std::make_unique<SerialQueue>()),
      localFolders_(supportFolder_, std::move(isProtected), [&config] {
        // An answer belongs to the account and the team that gave it.
        return LocalFolderRecord::Owner{.unionId = config.userUnionId().value_or(QString()),
                                        .tenant = config.tenantCode().value_or(QString())};
      }) {}

SessionFolderRegistry::~SessionFolderRegistry() {
  writer_->waitForIdle();
}

SessionFolderRegistry& SessionFolderRegistry::shared() {
  return SharedInstance<SessionFolderRegistry>::installed("SessionFolderRegistry");
}

void SessionFolderRegistry::seed(const QString& sessionId,
                                 const std::optional<QString>& containerId,
                                 const std::optional<QString>& folder) {
  const QString id = SessionText::trimBlanks(sessionId);
  if (id.isEmpty()) return;
  SessionScopeSeed seed{SessionText::trimBlanks(containerId.value_or(QString())),
                        SessionText::trimBlanks(folder.value_or(QString()))};
  std::lock_guard guard(lock_);
  seeds_.insert(id, std::move(seed));
}

std::optional<SessionScopeSeed> SessionFolderRegistry::lookup(const QString& sessionId) const {
  const QString id = SessionText::trimBlanks(sessionId);
  if (id.isEmpty()) return std::nullopt;
  std::lock_guard guard(lock_);
  const auto it = seeds_.constFind(id);
  if (it == seeds_.constEnd()) return std::nullopt;
  return *it;
}

void SessionFolderRegistry::clear() {
  std::lock_guard guard(lock_);
  seeds_.clear();
}

qsizetype SessionFolderRegistry::count() const {
  std::lock_guard guard(lock_);
  return seeds_.size();
}

QString SessionFolderRegistry::sanitizeFileComponent(const QString& text) {
  QString kept;
  for (const char32_t scalar : text.toUcs4()) {
    const QChar::Category category = QChar::category(scalar);
    const bool keep = (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other) ||
                      (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other) ||
                      scalar == U'_' || scalar == U'-';
    if (keep) kept.append(QString::fromUcs4(&scalar, 1));
  }
  return kept;
}

std::optional<QString> SessionFolderRegistry::sessionListsDirectory() const {
  if (supportFolder_.isEmpty()) return std::nullopt;
  const QString folder = QDir(supportFolder_).filePath(QStringLiteral("session-lists"));
  QDir().mkpath(folder);
  return folder;
}

std::optional<QString> SessionFolderRegistry::sessionListURL(ListKind kind,
                                                             const QString& containerId) const {
  const std::optional<QString> user = config_.userUnionId();
  if (!user || user->isEmpty()) return std::nullopt;
  const QString container = sanitizeFileComponent(containerId);
  if (container.isEmpty()) return std::nullopt;
  const std::optional<QString> tenantCode = config_.tenantCode();
  const QString tenant = tenantCode ? sanitizeFileComponent(*tenantCode) : QStringLiteral("none");
  const std::optional<QString> folder = sessionListsDirectory();
  if (!folder) return std::nullopt;
  const QString kindName =
      kind == ListKind::project ? QStringLiteral("project") : QStringLiteral("expert");
  return QDir(*folder).filePath(sanitizeFileComponent(*user) + QLatin1Char('_') + tenant +
                                QLatin1Char('_') + kindName + QLatin1Char('_') + container +
                                QStringLiteral(".json"));
}

void SessionFolderRegistry::saveSessionList(const Conversations& list, ListKind kind,
                                            const QString& containerId) {
  const std::optional<QString> path = sessionListURL(kind, containerId);
  if (!path) return;
  // Encoded here, as the list cache does: the caller's list may change in place afterwards.
  writer_->run([path = *path, bytes = ConversationListCache::encode(list)] {
    writeFileAtomically(path, bytes, std::nullopt, false);
  });
}

void SessionFolderRegistry::removeSessionList(ListKind kind, const QString& containerId) {
  const std::optional<QString> path = sessionListURL(kind, containerId);
  if (!path) return;
  writer_->waitForIdle();
  QFile::remove(*path);
}

void SessionFolderRegistry::removeAllSessionLists() {
  // Writes queued before must not bring a file back.
  writer_->dropQueued();
  writer_->waitForIdle();
  if (const std::optional<QString> folder = sessionListsDirectory())
    QDir(*folder).removeRecursively();
}

void SessionFolderRegistry::waitForWrites() const {
  writer_->waitForIdle();
}
