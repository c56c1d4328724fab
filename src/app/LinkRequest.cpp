#include "app/LinkRequest.h"

#include "core/TrimSpacesAndTabs.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace LinkRequest {

namespace {

std::optional<QString> first(const QueryItems& items, const QString& name) {
  for (const QueryItem& item : items)
    if (item.first == name && item.second) return item.second;
  return std::nullopt;
}

QString firstOr(const QueryItems& items, const QString& name, const QString& fallback = {}) {
  return first(items, name).value_or(fallback);
}

QStringList every(const QueryItems& items, const QString& name) {
  QStringList values;
  for (const QueryItem& item : items)
    if (item.first == name && item.second && !item.second->isEmpty()) values << *item.second;
  return values;
}

std::optional<QString> required(const QueryItems& items, const QString& name) {
  const auto value = first(items, name);
  if (!value || value->isEmpty()) return std::nullopt;
  return value;
}

Request persona(const QueryItems& items) {
  Persona request{.matter = firstOr(items, QStringLiteral("matter")),
                  .tab = first(items, QStringLiteral("tab")),
                  .extraNames = {}};
  for (const QueryItem& item : items)
    if (item.first != QStringLiteral("matter") && item.first != QStringLiteral("tab"))
      request.extraNames << item.first;
  return request;
}

Request handoff(const QueryItems& items) {
  Handoff request{.from = trimmedSpacesAndTabs(firstOr(items, QStringLiteral("from"))),
                  .reports = {}};
  if (const auto reports = first(items, QStringLiteral("reports"))) {
    for (const QString& piece : reports->split(QLatin1Char(','))) {
      const QString id = trimmedSpacesAndTabs(piece);
      if (!id.isEmpty()) request.reports << id;
    }
  }
  return request;
}

Request snapshot(const QueryItems& items) {
  const auto out = required(items, QStringLiteral("out"));
  if (!out) return Refused{QStringLiteral("velto://snapshot 缺 out 路径")};
  return Snapshot{
      .out = *out,
      .view = firstOr(items, QStringLiteral("view"), QStringLiteral("chat")).toLower(),
      .cap = first(items, QStringLiteral("cap")),
      .delaySeconds = snapshotDelay(first(items, QStringLiteral("delay"))),
      .route = firstOr(items, QStringLiteral("route"), QStringLiteral("auto")).toLower(),
      .items = items};
}

Request theme(const QueryItems& items) {
  const QString mode = firstOr(items, QStringLiteral("mode")).toLower();
  if (mode != QStringLiteral("auto") && mode != QStringLiteral("light") &&
      mode != QStringLiteral("dark"))
    return Refused{QStringLiteral("velto://theme 无效 mode=") + mode};
  return Theme{.mode = themeModeFromStored(mode), .written = mode};
}

Request assets(const QueryItems& items) {
  Assets request;
  for (const QueryItem& item : items) {
    if (!item.second) continue;
    const auto same = std::find_if(request.items.begin(), request.items.end(),
                                   [&](const auto& kept) { return kept.first == item.first; });
    if (same != request.items.end())
      same->second = *item.second;
    else
      request.items.append({item.first, *item.second});
  }
  return request;
}

Request byHost(const QString& host, const QueryItems& items) {
  if (host == QStringLiteral("persona")) return persona(items);
  if (host == QStringLiteral("pelko") || host == QStringLiteral("tasks"))
    return TaskBoard{.host = host, .task = first(items, QStringLiteral("task"))};
  if (host == QStringLiteral("chat") || host == QStringLiteral("file"))
    return Ingest{.text = first(items, QStringLiteral("text")),
                  .paths = every(items, QStringLiteral("path"))};
  if (host == QStringLiteral("skill") || host == QStringLiteral("usescene"))
    return Skill{.id = firstOr(items, QStringLiteral("id")).trimmed()};
  if (host == QStringLiteral("ppt"))
    return Presentation{.text = firstOr(items, QStringLiteral("text")),
                        .style = first(items, QStringLiteral("style")),
                        .outlineRef = first(items, QStringLiteral("outline_ref")),
                        .prefill = first(items, QStringLiteral("prefill")) == QStringLiteral("1")};
  if (host == QStringLiteral("data"))
    return DataAnalysis{.text = firstOr(items, QStringLiteral("text"))};
  if (host == QStringLiteral("ppt-export")) {
    const auto out = required(items, QStringLiteral("out"));
    if (!out) return Refused{QStringLiteral("velto://ppt-export 缺 out 路径")};
    return DeckExport{.format = firstOr(items, QStringLiteral("format"), QStringLiteral("pptx")),
                      .out = *out};
  }
  if (host == QStringLiteral("session"))
    return Session{.id = trimmedSpacesAndTabs(firstOr(items, QStringLiteral("id")))};
  if (host == QStringLiteral("handoff")) return handoff(items);
  if (host == QStringLiteral("ppt-share")) return DeckShare{};
  if (host == QStringLiteral("doc")) return CloudDoc{.id = first(items, QStringLiteral("id"))};
  if (host == QStringLiteral("reportauth")) {
    const auto code = required(items, QStringLiteral("p"));
    if (!code) return Refused{QStringLiteral("velto://reportauth 缺 p")};
    return ReportAuth{.code = *code};
  }
  if (host == QStringLiteral("snapshot")) return snapshot(items);
  if (host == QStringLiteral("my-todos")) return MyTodos{};
  if (host == QStringLiteral("assets")) return assets(items);
  if (host == QStringLiteral("theme")) return theme(items);
  return Refused{QStringLiteral("未知 velto:// host=") + host};
}

}  // namespace

QStringList knownHosts() {
  return {QStringLiteral("persona"),    QStringLiteral("pelko"),    QStringLiteral("tasks"),
          QStringLiteral("chat"),       QStringLiteral("file"),     QStringLiteral("skill"),
          QStringLiteral("usescene"),   QStringLiteral("ppt"),      QStringLiteral("data"),
          QStringLiteral("ppt-export"), QStringLiteral("session"),  QStringLiteral("handoff"),
          QStringLiteral("ppt-share"),  QStringLiteral("doc"),      QStringLiteral("reportauth"),
          QStringLiteral("snapshot"),   QStringLiteral("my-todos"), QStringLiteral("assets"),
          QStringLiteral("theme")};
}

QueryItems queryItems(const QUrl& link) {
  QueryItems items;
  const QString query = link.query(QUrl::FullyEncoded);
  if (query.isEmpty()) return items;
  for (const QString& piece : query.split(QLatin1Char('&'))) {
    if (piece.isEmpty()) continue;
    const qsizetype equals = piece.indexOf(QLatin1Char('='));
    const QString name =
        QUrl::fromPercentEncoding(piece.left(equals < 0 ? piece.size() : equals).toUtf8());
    if (equals < 0)
      items.append({name, std::nullopt});
    else
      items.append({name, QUrl::fromPercentEncoding(piece.mid(equals + 1).toUtf8())});
  }
  return items;
}

std::optional<Request> parse(const QUrl& link) {
  if (link.scheme().toLower() != QStringLiteral("velto")) return std::nullopt;
  return byHost(link.host().toLower(), queryItems(link));
}

double snapshotDelay(const std::optional<QString>& written) {
  bool ok = false;
  const double seconds = written ? written->toDouble(&ok) : 0;
  if (!ok || std::isnan(seconds)) return 1.3;
  return std::clamp(seconds, 0.2, 15.0);
}

int popoverNumber(const QueryItems& items) {
  const auto value = first(items, QStringLiteral("popover"));
  if (!value) return 0;
  bool ok = false;
  const int number = value->toInt(&ok, 10);
  return ok ? number : 0;
}

}  // namespace LinkRequest
