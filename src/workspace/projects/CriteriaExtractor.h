#pragma once

#include "workspace/projects/CriteriaCandidates.h"
#include "workspace/projects/ProjectCriteriaStore.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

class QNetworkAccessManager;
class ServiceEndpoint;
struct ServiceResponse;

// One criteria extraction run of a project folder: reads the selected documents within the
// text budgets, posts them to the service, checks the reply and merges the accepted criteria
// into the folder's criteria file. Reading runs on a worker thread; the request, the merge and
// the completion on the main thread.
class CriteriaExtractor : public QObject {
  Q_OBJECT

 public:
  struct Report {
    qint64 added = 0;
    qint64 skippedRejected = 0;
    qint64 skippedDuplicate = 0;
    qint64 droppedUnverified = 0;
    qint64 droppedMalformed = 0;
    qint64 scannedDocs = 0;
    qint64 unsupportedFiles = 0;
    qint64 overflowFiles = 0;
    qint64 emptyDocs = 0;
    qint64 droppedByBudget = 0;
    qint64 truncatedDocs = 0;
    std::optional<QString> error;

    QString summary() const;
  };
  struct ExtractError {
    QString message;
  };
  struct Payload {
    QList<ProjectCriteriaStore::Entry> entries;
    qint64 droppedUnverified = 0;
    qint64 droppedMalformed = 0;
  };
  struct Built {
    QList<CriteriaCandidates::Doc> docs;
    qint64 emptyDocs = 0;
    qint64 droppedByBudget = 0;
    qint64 truncatedDocs = 0;
  };
  // Reads a document's text: root and relative path to the text (none: not readable).
  using TextReader =
      std::function<std::optional<QString>(const QString& root, const QString& relPath)>;

  static constexpr qsizetype docLimit = 20000;
  static constexpr qsizetype totalLimit = 60000;
  static constexpr qsizetype smallestRemainder = 200;
  static constexpr std::chrono::milliseconds officeToolTimeout{20000};

  // `officeTool`: the office command-line tool's executable (none: office files have no text).
  CriteriaExtractor(QNetworkAccessManager& session, const ServiceEndpoint& endpoint,
                    std::function<QString()> userName, std::optional<QString> officeTool,
                    QObject* parent = nullptr);

  // Runs once; `done` is called exactly once on the main thread.
  void run(const QString& folder, const std::optional<QSet<QString>>& onlyFiles,
           std::function<void(const Report&)> done);

  static Built buildDocs(const QList<CriteriaCandidates::FileMeta>& files, const QString& root,
                         const TextReader& read);
  // Text files are read only as far as the per-document budget needs (one scalar more, to know
  // whether the text was longer).
  static std::optional<QString> readText(const QString& root, const QString& relPath,
                                         const std::optional<QString>& officeTool);
  static std::optional<QString> officeText(const QString& tool, const QString& path);
  static QString cleanOfficeOutput(const QString& output);
  static std::optional<QString> pdfText(const QString& path);
  static std::variant<Payload, ExtractError> parseReply(const ServiceResponse& response);
  static qsizetype scalarCount(const QString& text);
  static QString scalarLeft(const QString& text, qsizetype count);

 private:
  void post(const QList<CriteriaCandidates::Doc>& docs, Report report, const QString& root,
            std::function<void(const Report&)> done);

  QNetworkAccessManager& session_;
  const ServiceEndpoint& endpoint_;
  std::function<QString()> userName_;
  std::optional<QString> officeTool_;
};
