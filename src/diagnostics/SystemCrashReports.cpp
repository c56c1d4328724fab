#include "diagnostics/SystemCrashReports.h"

#include "core/Background.h"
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
#include <QPointer>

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
  QPointer<QObject> owner;
  Operations operations;
  Selection selection;
  QStringList ledger;
  qsizetype next = 0;
  std::function<void()> done;
};

void finish(const std::shared_ptr<Run>& run) {
  if (run->done) run->done();
}

// Reads and digests the next report off the main thread, sends it on the main thread, and
// writes the ledger off it again before the next report is read.
void sendNext(const std::shared_ptr<Run>& run) {
  if (run->next >= run->selection.selected.size()) return finish(run);
  const QString name = run->selection.selected.at(run->next++);
  runInBackground(
      BackgroundPool::blocking, run->owner,
      [read = run->operations.read, name, selection = run->selection] {
        return messageFor(name, read(name), selection);
      },
      [run, name](const Message& message) {
        run->operations.send(
            message.text, message.stackTrace, message.extra, [run, name](bool delivered) {
              if (!delivered) return sendNext(run);
              run->ledger.append(name);
              runInBackground(
                  BackgroundPool::blocking, run->owner,
                  [save = run->operations.saveLedger, ledger = run->ledger] { save(ledger); },
                  [run] { sendNext(run); });
            });
      });
}

struct Found {
  QList<Candidate> candidates;
  QStringList ledger;
};

}  // namespace

void upload(QObject* owner, Operations operations, std::function<void()> done) {
  const qint64 now = operations.nowMSecs();
  auto run = std::make_shared<Run>(Run{owner, std::move(operations), {}, {}, 0, std::move(done)});
  runInBackground(
      BackgroundPool::blocking, run->owner,
      [list = run->operations.list, loadLedger = run->operations.loadLedger] {
        Found found{list(), {}};
        if (!found.candidates.isEmpty()) found.ledger = loadLedger();
        return found;
      },
      [run, now](const Found& found) {
        run->selection = select(found.candidates,
                                QSet<QString>(found.ledger.cbegin(), found.ledger.cend()), now);
        if (run->selection.selected.isEmpty() || !run->operations.isSignedIn()) return finish(run);
        run->ledger = found.ledger;
        sendNext(run);
      });
}

}  // namespace SystemCrashReports
