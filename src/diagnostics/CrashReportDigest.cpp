#include "diagnostics/CrashReportDigest.h"

#include "core/LeadingCharacters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QList>
#include <QStringList>

#include <limits>
#include <set>

namespace CrashReportDigest {

namespace {

QString stringOf(const QJsonObject& object, const QString& key, const QString& fallback = {}) {
  const QJsonValue value = object.value(key);
  return value.isString() ? value.toString() : fallback;
}

// A JSON number without a fraction; `fallback` for any other value.
qint64 integerOf(const QJsonObject& object, const QString& key, qint64 fallback) {
  const QJsonValue value = object.value(key);
  if (!value.isDouble()) return fallback;
  constexpr qint64 notWhole = std::numeric_limits<qint64>::min();
  const qint64 whole = value.toInteger(notWhole);
  return whole == notWhole ? fallback : whole;
}

// An array whose every element is an object, taken whole; none when any element is not.
QList<QJsonObject> objectsOf(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isArray()) return {};
  QList<QJsonObject> objects;
  for (const QJsonValue& element : value.toArray()) {
    if (!element.isObject()) return {};
    objects.append(element.toObject());
  }
  return objects;
}

std::optional<QJsonObject> parseObject(const QByteArray& bytes) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return document.object();
}

QString terminationReason(const QJsonObject& body) {
  const QJsonValue termination = body.value(QStringLiteral("termination"));
  if (termination.isObject()) {
    QStringList parts;
    for (const char* key : {"namespace", "indicator", "reason"}) {
      const QString part = stringOf(termination.toObject(), QString::fromLatin1(key));
      if (!part.isEmpty()) parts.append(part);
    }
    if (!parts.isEmpty()) return parts.join(QLatin1Char(' '));
  }
  const QJsonValue asi = body.value(QStringLiteral("asi"));
  if (!asi.isObject()) return {};
  // The reader's key order (sorted) decides the order of the entries.
  QStringList messages;
  const QJsonObject entries = asi.toObject();
  for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
    if (!entry.value().isArray()) return {};
    for (const QJsonValue& message : entry.value().toArray()) {
      if (!message.isString()) return {};
      messages.append(message.toString());
    }
  }
  return messages.join(QStringLiteral(" | "));
}

QString frameLine(const QJsonObject& frame, const QList<QJsonObject>& images) {
  const qint64 index = integerOf(frame, QStringLiteral("imageIndex"), -1);
  QString image = QStringLiteral("?");
  if (index >= 0 && index < images.size())
    image = stringOf(images.at(index), QStringLiteral("name"), image);
  const QJsonValue symbol = frame.value(QStringLiteral("symbol"));
  if (symbol.isString())
    return image + QStringLiteral("  ") + symbol.toString() + QStringLiteral(" + ") +
           QString::number(integerOf(frame, QStringLiteral("symbolLocation"), 0));
  return image + QStringLiteral("  +") +
         QString::number(integerOf(frame, QStringLiteral("imageOffset"), 0));
}

QString cutText(const QString& text) {
  // A text of at most that many UTF-16 units cannot hold more characters; most digests end here.
  if (text.size() <= maxTextCharacters || characterCount(text) <= maxTextCharacters) return text;
  return leadingCharacters(text, maxTextCharacters) + QStringLiteral("\n…（摘要超 ") +
         QString::number(maxTextCharacters) + QStringLiteral(" 字已截断）");
}

}  // namespace

std::optional<Digest> digest(const QByteArray& report) {
  const qsizetype lineEnd = report.indexOf('\n');
  if (lineEnd < 0) return std::nullopt;
  const std::optional<QJsonObject> header = parseObject(report.left(lineEnd));
  const std::optional<QJsonObject> body = header ? parseObject(report.mid(lineEnd + 1))
                                                 : std::nullopt;
  if (!header || !body) return std::nullopt;

  Digest result;
  result.incidentId = stringOf(*header, QStringLiteral("incident_id"));
  result.appVersion = stringOf(*header, QStringLiteral("app_version"),
                               stringOf(*header, QStringLiteral("build_version")));
  result.osVersion = stringOf(*header, QStringLiteral("os_version"));
  const QJsonObject exception = body->value(QStringLiteral("exception")).toObject();
  result.exceptionType = stringOf(exception, QStringLiteral("type"));
  result.signal = stringOf(exception, QStringLiteral("signal"));
  result.reason = terminationReason(*body);

  const qint64 faultingThread = integerOf(*body, QStringLiteral("faultingThread"), 0);
  const QList<QJsonObject> threads = objectsOf(*body, QStringLiteral("threads"));
  const QList<QJsonObject> images = objectsOf(*body, QStringLiteral("usedImages"));
  const qsizetype threadCount = threads.size();

  QStringList lines;
  lines << QStringLiteral("=== macOS .ips crash digest ===");
  lines << QStringLiteral("incident=") + result.incidentId + QStringLiteral(" time=") +
               stringOf(*header, QStringLiteral("timestamp"));
  lines << QStringLiteral("app=") + result.appVersion + QStringLiteral(" bundle=") +
               stringOf(*header, QStringLiteral("bundleID")) + QStringLiteral(" os=") +
               result.osVersion + QStringLiteral(" model=") +
               stringOf(*body, QStringLiteral("modelCode")) + QStringLiteral(" cpu=") +
               stringOf(*body, QStringLiteral("cpuType"));
  lines << QStringLiteral("exception=") + result.exceptionType + QStringLiteral(" signal=") +
               result.signal + QStringLiteral(" codes=") +
               stringOf(exception, QStringLiteral("codes"));
  if (!result.reason.isEmpty()) lines << QStringLiteral("reason=") + result.reason;

  if (faultingThread < 0 || faultingThread >= threadCount) {
    lines << QStringLiteral("(报告里没有崩溃线程，faultingThread=") +
                 QString::number(faultingThread) + QStringLiteral(" threads=") +
                 QString::number(threadCount) + QStringLiteral(")");
  } else {
    const QJsonObject& thread = threads.at(faultingThread);
    QString threadLine = QStringLiteral("thread ") + QString::number(faultingThread) +
                         QStringLiteral(" (crashed)");
    const QString queue = stringOf(thread, QStringLiteral("queue"));
    if (!queue.isEmpty()) threadLine += QStringLiteral(" queue=") + queue;
    lines << threadLine;
    const QList<QJsonObject> frames = objectsOf(thread, QStringLiteral("frames"));
    const qsizetype listed = std::min<qsizetype>(frames.size(), maxFrames);
    QStringList top;
    std::set<qint64> referenced;
    for (qsizetype i = 0; i < listed; ++i) {
      const QString line = frameLine(frames.at(i), images);
      if (i < 4) top << line;
      lines << QString::asprintf("%3d  ", int(i)) + line;
      const QJsonValue index = frames.at(i).value(QStringLiteral("imageIndex"));
      if (index.isDouble()) referenced.insert(integerOf(frames.at(i), QStringLiteral("imageIndex"),
                                                        std::numeric_limits<qint64>::min()));
    }
    referenced.erase(std::numeric_limits<qint64>::min());
    result.topFrames = top.join(QStringLiteral(" < "));
    if (frames.size() > maxFrames)
      lines << QStringLiteral("... 另有 ") + QString::number(frames.size() - maxFrames) +
                   QStringLiteral(" 帧未收录（上限 ") + QString::number(maxFrames) +
                   QStringLiteral("）");
    if (!referenced.empty()) {
      lines << QStringLiteral("images (符号化用；path 已按脱敏白名单剔除):");
      for (const qint64 index : referenced) {
        if (index < 0 || index >= images.size()) continue;
        const QJsonObject& image = images.at(index);
        lines << QStringLiteral("  ") + stringOf(image, QStringLiteral("name"), QStringLiteral("?")) +
                     QStringLiteral("  ") + stringOf(image, QStringLiteral("uuid"), QStringLiteral("?")) +
                     QString::asprintf("  base=0x%llx  ", static_cast<unsigned long long>(
                                                              integerOf(image, QStringLiteral("base"), 0))) +
                     stringOf(image, QStringLiteral("arch"), QStringLiteral("?"));
      }
    }
  }
  if (threadCount >= 2)
    lines << QStringLiteral("（另有 ") + QString::number(threadCount - 1) +
                 QStringLiteral(" 条线程未收录：只上报崩溃线程，其余对定位无用且会撑爆载荷）");
  result.text = cutText(lines.join(QLatin1Char('\n')));
  return result;
}

}  // namespace CrashReportDigest
