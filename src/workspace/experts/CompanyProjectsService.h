#pragma once

#include "core/ObservableField.h"
#include "core/OwnerStamp.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <variant>

class ConfigManager;
class QByteArray;
class QNetworkAccessManager;
class ServiceEndpoint;

// One of the user's projects in the company's goals module.
struct CompanyProject {
  QString id;
  QString title;
  QString status;
  std::optional<QString> kind;
  std::optional<qint64> unreadMentions;

  friend bool operator==(const CompanyProject&, const CompanyProject&) = default;
};

using CompanyProjects = QList<CompanyProject>;

// What one projects load gave: the list, a short failure text, or no goal access.
struct CompanyProjectsOutcome {
  enum class Kind { items, failed, noAccess };
  Kind kind = Kind::noAccess;
  CompanyProjects items = {};
  QString failure = {};

  static CompanyProjectsOutcome listed(CompanyProjects items) {
    return {Kind::items, std::move(items), {}};
  }
  static CompanyProjectsOutcome failedWith(QString text) {
    return {Kind::failed, {}, std::move(text)};
  }
  static CompanyProjectsOutcome noGoalAccess() { return {}; }
  friend bool operator==(const CompanyProjectsOutcome&, const CompanyProjectsOutcome&) = default;
};

// Labels and colours of a project status, light and dark (0xRRGGBB).
namespace CompanyProjectStatusStyle {
struct Entry {
  QString label;
  quint32 light;
  quint32 dark;
};
// "推进中" for a process that is on track; the table's label, else the status itself.
QString label(const QString& status, const std::optional<QString>& kind);
// An unknown status takes the "unknown" row.
quint32 color(const QString& status, bool dark);
}  // namespace CompanyProjectStatusStyle

// The signed-in user's company projects and count of overdue to-dos, for the projects centre.
// Main thread only; answers of a request started before a tenant reset are dropped.
class CompanyProjectsService : public QObject {
  Q_OBJECT

 public:
  // None: nothing applied since the start or the last tenant reset.
  using State = std::optional<CompanyProjectsOutcome>;

  CompanyProjectsService(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                         QObject* parent = nullptr);

  VELTO_OBSERVABLE(State, state, setState, std::nullopt)
  VELTO_OBSERVABLE(bool, isLoading, setIsLoading, false)
  VELTO_OBSERVABLE(std::optional<qint64>, overdueTodos, setOverdueTodos, std::nullopt)

 public:
  int generation() const { return generation_; }
  // GET the projects and the to-do counts; `trigger` is only logged.
  void refresh(const QString& trigger);
  // The list when a non-empty one is loaded, the failure when one is shown, else no access.
  CompanyProjectsOutcome outcome() const;
  void resetForTenantSwitch();
  // The signed-in owner whose stamp every request takes (none: only tenant resets count).
  void setOwner(const ConfigManager* config) { config_ = config; }
  // "/projects/<id>" of the projects site, the id percent-encoded as one segment.
  static QString projectPath(const QString& projectId);

  static CompanyProjectsOutcome parseProjects(int status, const QByteArray& body,
                                              const std::optional<QString>& transportError);
  static std::optional<qint64> parseOverdue(int status, const QByteArray& body);

 private:
  // The owner a request starts under: the signed-in owner and the tenant reset.
  struct Asked {
    OwnerStamp owner;
    int generation = 0;
  };
  bool stillOwns(const Asked& asked) const;
  void applyProjects(const CompanyProjectsOutcome& outcome, const Asked& asked);
  void applyOverdue(const std::optional<qint64>& count, const QString& why, const Asked& asked);
  void fetchOverdue(const Asked& asked);

  ServiceEndpoint& endpoint_;
  QNetworkAccessManager& session_;
  int generation_ = 0;
  const ConfigManager* config_ = nullptr;
};
