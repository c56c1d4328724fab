#include "diagnostics/SystemCrashReports.h"

#include "core/LeadingCharacters.h"
#include "diagnostics/CrashReportDigest.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <limits>
#include <memory>

namespace SystemCrashReports {

Selection select(const QList<Candidate>& candidates, const QSet<QString>& uploaded,
                 qint64 nowMSecs, int maxCount, int maxAge) {
  const qint64 cutoff = nowMSecs - qint64(maxAge) * 86'400'000;
  Selection selection;
  QList<Candidate> eligible;
  for (const Candidate& candidate : candidates) {
    if (uploaded.contains(candidate.name)) continue;
    if (candidate.modifiedMSecs < cutoff)
      ++selection.tooOld;
    else
      eligible.append(candidate);
  }
  std::stable_sort(eligible.begin(), eligible.end(), [](const Candidate& a, const Candidate& b) {
    return a.modifiedMSecs > b.modifiedMSecs;
  });
  for (qsizetype i = 0; i < eligible.size() && i < maxCount; ++i)
    selection.selected.append(eligible.at(i).name);
  selection.deferred = int(eligible.size() - selection.selected.size());
  return selection;
}

QString reportsDirectory() {
  return Paths::logDirectory() + QStringLiteral("/DiagnosticReports");
}

QList<Candidate> list(const QString& folder) {
  QList<Candidate> candidates;
  for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
    if (!entry.fileName().startsWith(QLatin1String("Velto-")) || entry.suffix() != QLatin1String("ips"))
      continue;
    const QDateTime modified = entry.lastModified();
    candidates.append({entry.fileName(), modified.isValid() ? modified.toMSecsSinceEpoch()
                                                            : std::numeric_limits<qint64>::min()});
  }
  return candidates;
}

QStringList loadLedger(const QString& file) {
  QFile stored(file);
  if (!stored.open(QIODevice::ReadOnly)) return {};
  const QJsonDocument document = QJsonDocument::fromJson(stored.readAll());
  if (!document.isArray()) return {};
  QStringList names;
  for (const QJsonValue& value : document.array()) {
    if (!value.isString()) return {};
    names.append(value.toString());
  }
  return names;
}

void saveLedger(const QString& file, QStringList names) {
  if (names.size() > ledgerCap) names.remove(0, names.size() - ledgerCap);
  writeFileAtomically(file, QJsonDocument(QJsonArray::fromStringList(names))
                                .toJson(QJsonDocument::Compact));
}

namespace {

struct Message {
  QString text;
  QString stackTrace;
  QMap<QString, QString> extra;
};

Message messageFor(const QString& name, const std::optional<QByteArray>& bytes,
                   const Selection& selection) {
  if (!bytes || bytes->isEmpty())
    return {QStringLiteral("ips read failed"), QString(),
            {{QStringLiteral("source"), QStringLiteral("ips")},
             {QStringLiteral("ips_read_failed"), QStringLiteral("true")},
             {QStringLiteral("ips_file"), name}}};
  const std::optional<CrashReportDigest::Digest> digest = CrashReportDigest::digest(*bytes);
  if (!digest)
    return {QStringLiteral("ips parse failed"), QString(),
            {{QStringLiteral("source"), QStringLiteral("ips")},
             {QStringLiteral("ips_parse_failed"), QStringLiteral("true")},
             {QStringLiteral("ips_file"), name},
             {QStringLiteral("ips_bytes"), QString::number(bytes->size())}}};
  QMap<QString, QString> extra{
      {QStringLiteral("source"), QStringLiteral("ips")},
      {QStringLiteral("ips_file"), name},
      {QStringLiteral("incident_id"), digest->incidentId},
      {QStringLiteral("exception_type"), digest->exceptionType},
      {QStringLiteral("signal"), digest->signal},
      {QStringLiteral("crash_app_version"), digest->appVersion},
      {QStringLiteral("os_version"), digest->osVersion},
      {QStringLiteral("top_frames"), leadingCharacters(digest->topFrames, 300)},
      {QStringLiteral("ips_deferred"), QString::number(selection.deferred)},
      {QStringLiteral("ips_too_old"), QString::number(selection.tooOld)},
  };
  if (!digest->reason.isEmpty())
    extra.insert(QStringLiteral("termination_reason"), leadingCharacters(digest->reason, 300));
  return {QStringLiteral("macOS crash report: ") + digest->exceptionType + QLatin1Char(' ') +
              digest->signal,
          digest->text, extra};
}

struct Run {
  Operations operations;
  Selection selection;
  QStringList ledger;
  qsizetype next = 0;
  std::function<void()> done;
};

void sendNext(const std::shared_ptr<Run>& run) {
  if (run->next >= run->selection.selected.size()) {
    if (run->done) run->done();
    return;
  }
  const QString name = run->selection.selected.at(run->next++);
  const Message message = messageFor(name, run->operations.read(name), run->selection);
  run->operations.send(message.text, message.stackTrace, message.extra, [run, name](bool delivered) {
    if (delivered) {
      run->ledger.append(name);
      run->operations.saveLedger(run->ledger);
    }
    sendNext(run);
  });
}

}  // namespace

void upload(Operations operations, std::function<void()> done) {
  const QList<Candidate> candidates = operations.list();
  const QStringList ledger = candidates.isEmpty() ? QStringList() : operations.loadLedger();
  const Selection selection =
      select(candidates, QSet<QString>(ledger.cbegin(), ledger.cend()), operations.nowMSecs());
  if (selection.selected.isEmpty() || !operations.isSignedIn()) {
    if (done) done();
    return;
  }
  auto run = std::make_shared<Run>(
      Run{std::move(operations), selection, ledger, 0, std::move(done)});
  sendNext(run);
}

}  // namespace SystemCrashReports
