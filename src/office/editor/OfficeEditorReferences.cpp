// Quoting the page's current selection into the next chat turn, and keeping the page's chips in
// step with the kept references. Each capture re-reads instance, document and revision at the
// end, so a selection read from a page that changed meanwhile is never kept.
#include "office/editor/OfficeEditor.h"

#include "core/Background.h"
#include "core/Guarded.h"

#include <QJsonArray>

namespace {

const QString kSelection = QStringLiteral("selection");
const QString kText = QStringLiteral("text");
const QString kRevision = QStringLiteral("expectedRevision");
constexpr qsizetype kLongestQuote = 16000;

OfficeError changedOrTooLong() {
  return {QStringLiteral("文件或选区已变化，或引用超过 16000 字")};
}

std::optional<QString> textOf(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Spreadsheets: the page's range selection as it stands, checked against the caller's target.
OfficeOutcome<QJsonObject> rangeSelection(const QJsonObject& answer,
                                          const std::optional<QJsonObject>& target) {
  const QJsonValue value = answer.value(kSelection);
  if (!value.isObject() || value.toObject().value(QStringLiteral("kind")) !=
                               QJsonValue(QStringLiteral("range")))
    return OfficeError{QStringLiteral("请先选择表格区域")};
  const QJsonObject selection = value.toObject();
  const std::optional<QString> sheet = textOf(selection, QStringLiteral("sheetId"));
  const std::optional<QString> range = textOf(selection, QStringLiteral("range"));
  if (!sheet || sheet->isEmpty() || !range ||
      selection.value(QStringLiteral("truncated")) == QJsonValue(true))
    return OfficeError{QStringLiteral("表格选区无效或被截断")};
  if (const auto parsed = parseReferenceRange(*range); !parsed.isOk()) return parsed.error();
  if (target && (target->isEmpty() || textOf(*target, QStringLiteral("sheetId")) != sheet ||
                 textOf(*target, QStringLiteral("range")) != range))
    return OfficeError{QStringLiteral("选区已变化")};
  return selection;
}

// Word processing: the tail of the first paragraph, the middle ones whole, the head of the last.
OfficeOutcome<QString> paragraphText(const QJsonObject& selection, const QJsonObject& answer) {
  const std::optional<qint64> first = jsonInteger(selection.value(QStringLiteral("pi")));
  const std::optional<qint64> last = jsonInteger(selection.value(QStringLiteral("endPi")));
  QStringList pieces;
  for (const QJsonValue& entry : answer.value(QStringLiteral("paragraphs")).toArray()) {
    const QJsonObject paragraph = entry.toObject();
    const std::optional<qint64> pi = jsonInteger(paragraph.value(QStringLiteral("pi")));
    const std::optional<QString> text = textOf(paragraph, kText);
    if (paragraph.value(QStringLiteral("truncated")) == QJsonValue(true) || !pi || !text)
      return OfficeError{QStringLiteral("选区被截断")};
    const qint64 length = text->size();
    std::optional<qint64> start = 0;
    std::optional<qint64> end = length;
    if (*pi == *first) start = jsonInteger(selection.value(QStringLiteral("from")));
    if (*pi == *last) end = jsonInteger(selection.value(QStringLiteral("to")));
    if (!start || !end || *start < 0 || *start > *end || *end > length)
      return OfficeError{QStringLiteral("选区已变化")};
    pieces << text->mid(*start, *end - *start);
  }
  return pieces.join(u'\n');
}

}  // namespace

struct OfficeEditor::Capture {
  QString instance;
  QString document;
  qint64 revision = 0;
  std::optional<QJsonObject> target;
  QJsonObject context;
  Done done;
};

void OfficeEditor::addSelectionReference(std::optional<QJsonObject> target, Done done) {
  if (!instance_ || !documentKey_) {
    return postToMain(
        this, [done = std::move(done)] { done(OfficeError{QStringLiteral("编辑器未就绪")}); });
  }
  auto capture = std::make_shared<Capture>(
      Capture{*instance_, *documentKey_, revision_, std::move(target), {}, std::move(done)});
  request(QStringLiteral("get_state"), {},
          guarded(this, [this, capture](OfficeOutcome<QJsonObject> state) {
            const std::optional<qint64> revision =
                state.isOk() ? jsonInteger(state.value().value(QStringLiteral("revision")))
                             : std::nullopt;
            capture->revision = revision.value_or(revision_);
            request(QStringLiteral("read_context"),
                    {{kRevision, capture->revision}, {QStringLiteral("count"), 100}},
                    guarded(this, [this, capture](OfficeOutcome<QJsonObject> context) {
                      if (!context.isOk()) return capture->done(context.error());
                      capture->context = context.value();
                      readSelection(capture);
                    }));
          }));
}

// The kind-specific reading: each branch ends in `keepSelection` or the capture's failure.
void OfficeEditor::readSelection(std::shared_ptr<Capture> capture) {
  const auto keep = guarded(this, [this, capture](OfficeOutcome<QJsonObject> selection) {
    if (!selection.isOk()) return capture->done(selection.error());
    keepSelection(capture, selection.value());
  });
  const QJsonObject& context = capture->context;
  const QJsonObject selection = context.value(kSelection).toObject();
  const qint64 revision = capture->revision;
  if (kind_ == QLatin1String("xlsx") || kind_ == QLatin1String("csv")) {
    return request(QStringLiteral("read_context"),
                   {{kRevision, revision}, {QStringLiteral("query"), kSelection}},
                   [keep, capture](OfficeOutcome<QJsonObject> answer) {
                     if (!answer.isOk()) return keep(answer.error());
                     keep(rangeSelection(answer.value(), capture->target));
                   });
  }
  if (kind_ == QLatin1String("pptx")) {
    return request(
        QStringLiteral("read_context"),
        {{kRevision, revision}, {QStringLiteral("query"), kSelection}},
        guarded(this, [this, keep, revision](OfficeOutcome<QJsonObject> answer) {
          if (!answer.isOk()) return keep(answer.error());
          if (!answer.value().value(kSelection).isObject())
            return keep(OfficeError{QStringLiteral("请先选择 PPT 对象")});
          const QJsonObject slide = answer.value().value(kSelection).toObject();
          const auto query = [revision, slide](const QString& what) {
            return QJsonObject{{kRevision, revision},
                               {QStringLiteral("query"), what},
                               {QStringLiteral("target"), slide},
                               {QStringLiteral("count"), 100}};
          };
          request(QStringLiteral("read_context"), query(QStringLiteral("objects")),
                  guarded(this, [this, keep, slide, query](OfficeOutcome<QJsonObject> objects) {
                    if (!objects.isOk()) return keep(objects.error());
                    request(QStringLiteral("read_context"), query(QStringLiteral("texts")),
                            [keep, slide, objects](OfficeOutcome<QJsonObject> texts) {
                              if (!texts.isOk()) return keep(texts.error());
                              keep(pptObjectSelectionText(slide, objects.value(), texts.value()));
                            });
                  }));
        }));
  }
  if (kind_ == QLatin1String("markdown") || kind_ == QLatin1String("html")) {
    const std::optional<qint64> from = jsonInteger(selection.value(QStringLiteral("from")));
    const std::optional<qint64> to = jsonInteger(selection.value(QStringLiteral("to")));
    if (!from || !to || *from >= *to || *to - *from > kLongestQuote)
      return keep(OfficeError{QStringLiteral("请在源码中选择 1—16000 字")});
    const qint64 count = *to - *from;
    return request(QStringLiteral("read_context"),
                   {{kRevision, revision},
                    {QStringLiteral("query"), QStringLiteral("source")},
                    {QStringLiteral("from"), *from},
                    {QStringLiteral("count"), count}},
                   [keep, selection, count](OfficeOutcome<QJsonObject> answer) {
                     if (!answer.isOk()) return keep(answer.error());
                     const std::optional<QString> source =
                         textOf(answer.value(), QStringLiteral("source"));
                     if (!source || source->size() != count)
                       return keep(OfficeError{QStringLiteral("源码选区已变化")});
                     QJsonObject quoted = selection;
                     quoted.insert(kText, *source);
                     keep(quoted);
                   });
  }
  if (kind_ == QLatin1String("docx")) {
    const std::optional<qint64> first = jsonInteger(selection.value(QStringLiteral("pi")));
    const std::optional<qint64> last = jsonInteger(selection.value(QStringLiteral("endPi")));
    const std::optional<QString> part = textOf(selection, QStringLiteral("part"));
    if (!first || !last || !part || *last - *first < 0 || *last - *first > 49)
      return keep(OfficeError{QStringLiteral("请选择不超过 50 段的文字")});
    return request(QStringLiteral("read_context"),
                   {{kRevision, revision},
                    {QStringLiteral("part"), *part},
                    {QStringLiteral("start"), *first},
                    {QStringLiteral("count"), *last - *first + 1}},
                   [keep, selection](OfficeOutcome<QJsonObject> answer) {
                     if (!answer.isOk()) return keep(answer.error());
                     const OfficeOutcome<QString> text = paragraphText(selection, answer.value());
                     if (!text.isOk()) return keep(text.error());
                     QJsonObject quoted = selection;
                     quoted.insert(kText, text.value());
                     keep(quoted);
                   });
  }
  const QJsonValue picked = context.value(kSelection);
  if (!picked.isString() || picked.toString().isEmpty())
    return keep(OfficeError{QStringLiteral("请先选择文字；扫描 PDF 需先识别文字")});
  const QJsonValue page = context.value(QStringLiteral("page"));
  keep(QJsonObject{{kText, picked},
                   {QStringLiteral("page"), page.isUndefined() ? QJsonValue() : page},
                   {QStringLiteral("readOnlyContent"), true}});
}

void OfficeEditor::keepSelection(std::shared_ptr<Capture> capture, const QJsonObject& selection) {
  const QJsonValue text = selection.value(kText);
  if (text.isString() && (text.toString().isEmpty() || text.toString().size() > kLongestQuote))
    return capture->done(changedOrTooLong());
  if (instance_ != capture->instance || documentKey_ != capture->document)
    return capture->done(changedOrTooLong());
  request(QStringLiteral("get_state"), {},
          guarded(this, [this, capture, selection](OfficeOutcome<QJsonObject> state) {
            if (!state.isOk() ||
                jsonInteger(state.value().value(QStringLiteral("revision"))) != capture->revision)
              return capture->done(changedOrTooLong());
            const OfficeOutcome<OfficeDone> added = references_.add(
                {capture->instance, capture->document, capture->revision, selection});
            publish();
            if (!added.isOk()) return capture->done(added.error());
            syncReferences(capture->done);
          }));
}

void OfficeEditor::syncReferences(Done done) {
  if (!commands_.contains(QStringLiteral("set_references")) || !instance_ || !documentKey_) {
    return postToMain(this, [done = std::move(done)] { done(OfficeDone{}); });
  }
  request(QStringLiteral("get_state"), {},
          guarded(this, [this, done](OfficeOutcome<QJsonObject> state) {
            if (!instance_ || !documentKey_) return done(OfficeDone{});
            const qint64 revision =
                (state.isOk() ? jsonInteger(state.value().value(QStringLiteral("revision")))
                              : std::nullopt)
                    .value_or(revision_);
            if (references_.keepOnly(*instance_, *documentKey_, revision)) publish();
            QJsonArray items;
            for (const OfficeReference& reference : references_.items())
              items.append(reference.selection);
            request(QStringLiteral("set_references"),
                    {{kRevision, revision}, {QStringLiteral("items"), items}},
                    [done](OfficeOutcome<QJsonObject> set) {
                      if (!set.isOk()) return done(set.error());
                      done(OfficeDone{});
                    });
          }));
}

void OfficeEditor::trySyncReferences() {
  syncReferences([](const OfficeOutcome<OfficeDone>&) {});
}

QJsonArray OfficeEditor::drainReferences(const QString& instance, const QString& document,
                                         qint64 revision) {
  const bool had = !references_.isEmpty();
  const QJsonArray drained = references_.drainPayload(instance, document, revision);
  if (had) publish();
  return drained;
}

bool OfficeEditor::matchesTarget(const QJsonObject& payload, const std::optional<QString>& instance,
                                 const std::optional<QString>& documentKey) {
  if (!instance || instance->isEmpty() || !documentKey || documentKey->isEmpty()) return false;
  return payload.value(QStringLiteral("instanceId")) == QJsonValue(*instance) &&
         payload.value(QStringLiteral("documentKey")) == QJsonValue(*documentKey) &&
         jsonInteger(payload.value(QStringLiteral("expectedRevision"))).has_value();
}
