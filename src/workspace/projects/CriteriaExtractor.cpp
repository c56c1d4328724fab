#include "workspace/projects/CriteriaExtractor.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "core/Background.h"
#include "core/JsonRead.h"
#include "core/OfficeToolRun.h"
#include "platform/pdftext/CheckedPdfFile.h"
#include "workspace/projects/ProjectFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QStringDecoder>
#include <QThreadPool>

#include <chrono>

using namespace std::chrono_literals;

namespace {

const QStringList kPlainExtensions = {QStringLiteral("md"), QStringLiteral("markdown"),
                                      QStringLiteral("txt"), QStringLiteral("text"),
                                      QStringLiteral("csv")};

}  // namespace

CriteriaExtractor::CriteriaExtractor(QNetworkAccessManager& session,
                                     const ServiceEndpoint& endpoint,
                                     std::function<QString()> userName,
                                     std::optional<QString> officeTool, QObject* parent)
    : QObject(parent),
      session_(session),
      endpoint_(endpoint),
      userName_(std::move(userName)),
      officeTool_(std::move(officeTool)) {}

qsizetype CriteriaExtractor::scalarCount(const QString& text) {
  qsizetype count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    ++count;
  }
  return count;
}

QString CriteriaExtractor::scalarLeft(const QString& text, qsizetype count) {
  qsizetype i = 0;
  for (qsizetype taken = 0; i < text.size() && taken < count; ++taken) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    ++i;
  }
  return text.left(i);
}

QString CriteriaExtractor::Report::summary() const {
  if (error) return QStringLiteral("提炼失败：") + *error;
  QString text = QStringLiteral("读了 ") + QString::number(scannedDocs) +
                 QStringLiteral(" 份文档，新增 ") + QString::number(added) +
                 QStringLiteral(" 条判据。");
  // Each count that is above zero adds its sentence, in this order.
  struct Sentence {
    qint64 count;
    qint64 shown;
    const char16_t* before;
    const char16_t* after;
  };
  const Sentence sentences[] = {
      {skippedDuplicate, skippedDuplicate, u"", u" 条已经有了。"},
      {skippedRejected, skippedRejected, u"", u" 条你之前否决过，没有加回来。"},
      {droppedUnverified, droppedUnverified, u"",
       u" 条因为找不到对应原话被丢弃（模型可能是编的）。"},
      {droppedMalformed, droppedMalformed, u"", u" 条格式不完整被丢弃。"},
      {truncatedDocs, truncatedDocs, u"有 ", u" 份文档太长，只读了开头。"},
      {droppedByBudget, droppedByBudget, u"有 ", u" 份因为总量超限这次没读。"},
      {emptyDocs, emptyDocs, u"有 ", u" 份取不出正文（Office/PDF 可能需要重装组件）。"},
      {unsupportedFiles, unsupportedFiles, u"另有 ", u" 个文件的格式读不了，没参与。"},
      // Too many files: how many were read instead.
      {overflowFiles, scannedDocs, u"文件太多，本次只看了最相关的 ", u" 份。"},
  };
  for (const Sentence& sentence : sentences)
    if (sentence.count > 0)
      text += QString::fromUtf16(sentence.before) + QString::number(sentence.shown) +
              QString::fromUtf16(sentence.after);
  return text;
}

CriteriaExtractor::Built CriteriaExtractor::buildDocs(
    const QList<CriteriaCandidates::FileMeta>& files, const QString& root, const TextReader& read) {
  Built built;
  qsizetype total = 0;
  for (const CriteriaCandidates::FileMeta& file : files) {
    const std::optional<QString> text = read(root, file.relPath);
    if (!text || text->trimmed().isEmpty()) {
      ++built.emptyDocs;
      continue;
    }
    if (total >= totalLimit) {
      ++built.droppedByBudget;
      continue;
    }
    const qsizetype length = scalarCount(*text);
    QString kept = length > docLimit ? scalarLeft(*text, docLimit) : *text;
    qsizetype keptLength = std::min(length, docLimit);
    bool truncated = length > docLimit;
    const qsizetype remainder = totalLimit - total;
    if (remainder < keptLength) {
      if (remainder < smallestRemainder) {
        ++built.droppedByBudget;
        continue;
      }
      kept = scalarLeft(kept, remainder);
      keptLength = remainder;
      truncated = true;
    }
    if (truncated) ++built.truncatedDocs;
    built.docs.append({file.relPath, kept, truncated});
    total += keptLength;
  }
  return built;
}

std::optional<QString> CriteriaExtractor::readText(const QString& root, const QString& relPath,
                                                   const std::optional<QString>& officeTool) {
  QString base = QFileInfo(ProjectFiles::expandTilde(root)).canonicalFilePath();
  if (base.isEmpty()) base = ProjectFiles::expandTilde(root);
  const QString path = base + u'/' + relPath;
  const QString name = relPath.section(u'/', -1);
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
  if (kPlainExtensions.contains(extension)) {
    // At most four bytes a scalar: enough bytes for one scalar past the budget. A pipe or a
    // device in the folder is no text to read (and would hold the reader).
    const std::optional<QByteArray> read =
        ProjectFiles::readRegular(path, nullptr, (docLimit + 1) * 4);
    if (!read) return std::nullopt;
    const QByteArray& bytes = *read;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return scalarLeft(text, docLimit + 1);
  }
  if (extension == u"docx" || extension == u"pptx") {
    if (!officeTool) return std::nullopt;
    return officeText(*officeTool, path);
  }
  if (extension == u"pdf") return pdfText(path);
  return std::nullopt;
}

std::optional<QString> CriteriaExtractor::officeText(const QString& tool, const QString& path) {
  const std::optional<QString> output =
      runOfficeTool(tool,
                    {QStringLiteral("view"), path, QStringLiteral("text"),
                     QStringLiteral("--max-lines"), QStringLiteral("600")},
                    officeToolTimeout);
  if (!output) return std::nullopt;
  return cleanOfficeOutput(*output);
}

QString CriteriaExtractor::cleanOfficeOutput(const QString& output) {
  QStringList kept;
  for (QString line : output.split(u'\n')) {
    if (line.startsWith(QStringLiteral("[/"))) {
      const qsizetype end = line.indexOf(QStringLiteral("] "));
      if (end >= 0) line = line.mid(end + 2);
    }
    if (line.startsWith(QStringLiteral("=== /slide"))) continue;
    line = ProjectFiles::trimSpacesTabs(line);
    if (!line.isEmpty()) kept.append(line);
  }
  return kept.join(u'\n');
}

std::optional<QString> CriteriaExtractor::pdfText(const QString& path) {
  CheckedPdfFile file;
  if (!file.load(path)) return std::nullopt;
  QPdfDocument& document = file.document();
  QStringList pages;
  QString joined;
  for (int page = 0; page < document.pageCount(); ++page) {
    const QString text = document.getAllText(page).text();
    if (!text.isEmpty()) {
      pages.append(text);
      joined += text;
    }
    if (ProjectFiles::graphemeCount(joined) > docLimit) break;
  }
  return pages.join(u'\n');
}

std::variant<CriteriaExtractor::Payload, CriteriaExtractor::ExtractError>
CriteriaExtractor::parseReply(const ServiceResponse& response) {
  if (response.transportError) return ExtractError{*response.transportError};
  const QJsonDocument document = QJsonDocument::fromJson(response.body);
  if (response.body.isEmpty() || !document.isObject())
    return ExtractError{QStringLiteral("服务端返回不是 JSON（HTTP ") +
                        QString::number(response.status) + QStringLiteral("）")};
  const QJsonObject reply = document.object();
  const std::optional<qint64> code = JsonRead::integer(reply.value(QStringLiteral("code")));
  const QJsonValue data = reply.value(QStringLiteral("data"));
  if (code == 0 && data.isObject()) {
    Payload payload;
    const QJsonObject object = data.toObject();
    for (const QJsonValue& value : object.value(QStringLiteral("criteria")).toArray()) {
      const QJsonObject item = value.toObject();
      const QJsonValue text = item.value(QStringLiteral("text"));
      const QJsonValue source = item.value(QStringLiteral("source_path"));
      const QJsonValue quote = item.value(QStringLiteral("source_quote"));
      const QJsonValue basis = item.value(QStringLiteral("basis"));
      if (!text.isString() || !source.isString() || !quote.isString() || !basis.isString())
        continue;
      const std::optional<ProjectCriteriaStore::Basis> parsed =
          ProjectCriteriaStore::basisFromText(basis.toString());
      // The service never speaks for the user: "user" criteria come only from the file.
      if (!parsed || *parsed == ProjectCriteriaStore::Basis::user) continue;
      payload.entries.append(
          {text.toString(), source.toString(), quote.toString(), *parsed, QString()});
    }
    payload.droppedUnverified =
        JsonRead::integer(object.value(QStringLiteral("dropped_unverified"))).value_or(0);
    payload.droppedMalformed =
        JsonRead::integer(object.value(QStringLiteral("dropped_malformed"))).value_or(0);
    return payload;
  }
  // A reply that says it succeeded but carries no data: its "msg" ("success") names no error,
  // so the text says what is missing, in the user's words.
  if (code == 0) return ExtractError{QStringLiteral("服务端没有返回提炼结果")};
  const QJsonValue message = reply.value(QStringLiteral("msg"));
  if (message.isString() && !message.toString().isEmpty()) return ExtractError{message.toString()};
  return ExtractError{QStringLiteral("HTTP ") + QString::number(response.status)};
}

void CriteriaExtractor::run(const QString& folder, const std::optional<QSet<QString>>& onlyFiles,
                            std::function<void(const Report&)> done) {
  const QPointer<CriteriaExtractor> self(this);
  const std::optional<QString> tool = officeTool_;
  // Reading office files runs the office tool, a child process.
  backgroundThreadPool(BackgroundPool::blocking).start([self, folder, onlyFiles, done, tool] {
    Report report;
    const CriteriaCandidates::Selection selection =
        CriteriaCandidates::select(CriteriaCandidates::listFiles(folder));
    report.unsupportedFiles = selection.unsupported;
    report.overflowFiles = selection.overflow;
    QList<CriteriaCandidates::FileMeta> files = selection.selected;
    if (onlyFiles)
      files.removeIf([&](const CriteriaCandidates::FileMeta& file) {
        return !onlyFiles->contains(file.relPath);
      });
    const Built built = buildDocs(files, folder, [&tool](const QString& root, const QString& rel) {
      return readText(root, rel, tool);
    });
    report.emptyDocs = built.emptyDocs;
    report.droppedByBudget = built.droppedByBudget;
    report.truncatedDocs = built.truncatedDocs;
    report.scannedDocs = built.docs.size();
    if (built.docs.isEmpty()) {
      if (!files.isEmpty())
        report.error = QStringLiteral("选中的文档都取不出正文");
      else if (onlyFiles)
        report.error = QStringLiteral("这次变动的文件里没有能读的文档");
      else
        report.error =
            QStringLiteral("这个文件夹里没有能读的文档（支持 md/txt/csv/docx/pptx/pdf）");
    }
    // Guarded by the application, not the extractor: `done` hears of a cancel too.
    postToMain(QCoreApplication::instance(), [self, report, folder, done, docs = built.docs] {
      if (report.error || !self) {
        Report ended = report;
        if (!ended.error) ended.error = QStringLiteral("已取消");
        done(ended);
        return;
      }
      self->post(docs, report, folder, done);
    });
  });
}

void CriteriaExtractor::post(const QList<CriteriaCandidates::Doc>& docs, Report report,
                             const QString& root, std::function<void(const Report&)> done) {
  const std::optional<QUrl> url = endpoint_.restURL(QStringLiteral("/api/native/criteria/extract"));
  if (!url) {
    report.error = QStringLiteral("服务地址无效");
    done(report);
    return;
  }
  QJsonArray documents;
  for (const CriteriaCandidates::Doc& doc : docs)
    documents.append(
        QJsonObject{{QStringLiteral("path"), doc.path}, {QStringLiteral("text"), doc.text}});
  const QJsonObject body{{QStringLiteral("documents"), documents},
                         {QStringLiteral("owner_name"), userName_ ? userName_() : QString()}};
  ServiceRequest::postJSON(
      session_, endpoint_.requestWithCommonHeaders(*url), body, 120s,
      [report, root, done](const ServiceResponse& response) mutable {
        const std::variant<Payload, ExtractError> parsed = parseReply(response);
        if (const ExtractError* error = std::get_if<ExtractError>(&parsed)) {
          report.error = error->message;
        } else {
          const Payload& payload = std::get<Payload>(parsed);
          report.droppedUnverified = payload.droppedUnverified;
          report.droppedMalformed = payload.droppedMalformed;
          const ProjectCriteriaStore::MergeResult merged =
              ProjectCriteriaStore::merge(root, payload.entries, QDateTime::currentDateTime());
          report.added = merged.added;
          report.skippedRejected = merged.skippedRejected;
          report.skippedDuplicate = merged.skippedDuplicate;
          if (merged.error)
            report.error = QStringLiteral("写入 criteria.md 失败：") + *merged.error;
        }
        done(report);
      });
}
