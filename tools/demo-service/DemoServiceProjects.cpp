// The projects of the demo: the scenario's "projects" listed with the ones the app creates,
// renames or deletes while the service runs, each project's sessions, and the memory's criteria
// drawn from the documents the app sends.
#include "DemoServiceAreas.h"

#include "support/FakeService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <mutex>
#include <utility>

namespace {

const QString kContainers = QStringLiteral("/api/native/containers");

struct Projects {
  std::mutex mutex;
  QJsonArray containers;
  QJsonObject sessions;  // rows by project id
  int created = 0;
};

// The id in ".../containers/<id>[/sessions]".
QString projectIdOf(const QString& path) {
  return path.mid(kContainers.size() + 1).section(QLatin1Char('/'), 0, 0);
}

qsizetype indexOf(const QJsonArray& containers, const QString& id) {
  for (qsizetype i = 0; i < containers.size(); ++i)
    if (containers.at(i)[QStringLiteral("id")].toString() == id) return i;
  return -1;
}

// A project's rows with what the session list holds of the same sessions (by id): the list is
// the sessions' record (its times move with the demo's start and its changes), the scenario's
// rows are written once and keep only what the list does not say, such as their project.
QJsonArray withListed(QJsonArray rows, const QJsonArray& listed) {
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const qsizetype at = indexOf(listed, rows.at(i)[QStringLiteral("id")].toString());
    if (at < 0) continue;
    QJsonObject row = rows.at(i).toObject();
    const QJsonObject source = listed.at(at).toObject();
    for (auto field = source.begin(); field != source.end(); ++field)
      row.insert(field.key(), field.value());
    rows.replace(i, row);
  }
  return rows;
}

// One criterion quoting the first line of prose of the first document that has one, as the
// service's extraction cites the file it read.
QJsonObject criteriaFrom(const QJsonArray& documents) {
  QJsonArray criteria;
  for (const QJsonValue& document : documents) {
    const QStringList lines = document[QStringLiteral("text")].toString().split(QLatin1Char('\n'));
    for (const QString& line : lines) {
      const QString quote = line.trimmed();
      if (quote.isEmpty() || quote.startsWith(QLatin1Char('#'))) continue;
      criteria.append(
          QJsonObject{{QStringLiteral("text"), QStringLiteral("遵循这份文档的约定：") + quote},
                      {QStringLiteral("source_path"), document[QStringLiteral("path")].toString()},
                      {QStringLiteral("source_quote"), quote},
                      {QStringLiteral("basis"), QStringLiteral("quoted")}});
      break;
    }
    if (!criteria.isEmpty()) break;
  }
  return {{QStringLiteral("criteria"), criteria},
          {QStringLiteral("dropped_unverified"), 0},
          {QStringLiteral("dropped_malformed"), 0}};
}

}  // namespace

namespace DemoServiceAreas {

void installProjects(FakeService& fake, const QJsonObject& scenario, const QString& folder,
                     std::function<QJsonArray()> sessionList) {
  // "{{folder}}" in the scenario's projects stands for the demo's folder of this machine.
  const QByteArray quoted = QJsonDocument(QJsonArray{folder}).toJson(QJsonDocument::Compact);
  const QJsonObject seeded =
      QJsonDocument::fromJson(QJsonDocument(scenario.value(QStringLiteral("projects")).toObject())
                                  .toJson(QJsonDocument::Compact)
                                  .replace("\"{{folder}}\"", quoted.mid(1, quoted.size() - 2)))
          .object();
  auto projects = std::make_shared<Projects>();
  projects->containers = seeded.value(QStringLiteral("containers")).toArray();
  projects->sessions = seeded.value(QStringLiteral("sessions")).toObject();

  fake.on(
      "GET", kContainers + QLatin1Char('*'),
      [projects, sessionList = std::move(sessionList)](const RecordedRequest& request) {
        const std::lock_guard lock(projects->mutex);
        if (request.path == kContainers)
          return FakeReply::json(QJsonObject{{QStringLiteral("containers"), projects->containers}});
        const QString id = projectIdOf(request.path);
        if (indexOf(projects->containers, id) < 0 ||
            !request.path.endsWith(QLatin1String("/sessions")))
          return FakeReply::failure(404, QStringLiteral("没有这个项目"));
        return FakeReply::json(
            QJsonObject{{QStringLiteral("sessions"),
                         withListed(projects->sessions.value(id).toArray(), sessionList())}});
      });
  fake.on("POST", kContainers, [projects](const RecordedRequest& request) {
    const QJsonObject body = request.json();
    const QString name = body.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty()) return FakeReply::failure(400, QStringLiteral("项目名称是空的"));
    const std::lock_guard lock(projects->mutex);
    const QJsonObject created{
        {QStringLiteral("id"), QStringLiteral("demo-project-%1").arg(++projects->created)},
        {QStringLiteral("type"), QStringLiteral("project")},
        {QStringLiteral("name"), name},
        {QStringLiteral("folder_path"), body.value(QStringLiteral("folder_path"))},
        {QStringLiteral("session_count"), 0}};
    projects->containers.prepend(created);
    return FakeReply::json(created);
  });
  fake.on("PATCH", kContainers + QStringLiteral("/*"), [projects](const RecordedRequest& request) {
    const std::lock_guard lock(projects->mutex);
    const qsizetype at = indexOf(projects->containers, projectIdOf(request.path));
    if (at < 0) return FakeReply::failure(404, QStringLiteral("没有这个项目"));
    QJsonObject container = projects->containers.at(at).toObject();
    const QString name = request.json().value(QStringLiteral("name")).toString().trimmed();
    if (!name.isEmpty()) container.insert(QStringLiteral("name"), name);
    projects->containers.replace(at, container);
    return FakeReply::json(container);
  });
  fake.on("DELETE", kContainers + QStringLiteral("/*"), [projects](const RecordedRequest& request) {
    const std::lock_guard lock(projects->mutex);
    const qsizetype at = indexOf(projects->containers, projectIdOf(request.path));
    if (at < 0) return FakeReply::failure(404, QStringLiteral("没有这个项目"));
    projects->containers.removeAt(at);
    return FakeReply::json(QJsonObject{{QStringLiteral("ok"), true}});
  });
  fake.on("POST", QStringLiteral("/api/native/criteria/extract"),
          [](const RecordedRequest& request) {
            return FakeReply::envelope(
                criteriaFrom(request.json().value(QStringLiteral("documents")).toArray()));
          });
}

}  // namespace DemoServiceAreas
