#include "OfficeCommand.h"

#include "OfficePackage.h"
#include "OfficeText.h"
#include "OfficeWorkbook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <memory>

namespace {

const QString usage = QStringLiteral(
    "usage: dazozerar view <file> text [--max-lines N]\n"
    "       dazozerar view <file> outline [--json]\n"
    "       dazozerar get <file> <path> [--json]\n"
    "paths: /<sheet>[/<cell or range>] for workbooks, / or /body/p[N] for documents,\n"
    "       / or /slide[N] for presentations\n");

constexpr int rangeCellCap = 10'000;

// The parts of one opened package that the commands answer from.
struct OfficeFile {
  enum class Kind { workbook, document, presentation };
  Kind kind = Kind::workbook;
  QList<OfficeSheet> sheets;
  QList<OfficeParagraph> paragraphs;
  QList<QList<OfficeShape>> slides;
};

OfficeCommandResult failure(int status, const QString& message) {
  return {status, {}, (QStringLiteral("dazozerar: ") + message + u'\n').toUtf8()};
}

OfficeCommandResult jsonResult(const QJsonObject& data) {
  const QJsonObject envelope{{"ok", true}, {"data", data}};
  return {0, QJsonDocument(envelope).toJson(QJsonDocument::Compact) + '\n', {}};
}

OfficeCommandResult textResult(const QStringList& lines) {
  return {0, lines.isEmpty() ? QByteArray() : (lines.join(u'\n') + u'\n').toUtf8(), {}};
}

std::optional<OfficeFile> openFile(const QString& path, QString& error) {
  const std::unique_ptr<OfficePackage> package = OfficePackage::open(path, error);
  if (!package) return std::nullopt;
  OfficeFile file;
  if (package->contains(QStringLiteral("xl/workbook.xml"))) {
    file.kind = OfficeFile::Kind::workbook;
    std::optional<QList<OfficeSheet>> sheets = OfficeWorkbook::read(*package, error);
    if (!sheets) return std::nullopt;
    file.sheets = std::move(*sheets);
  } else if (package->contains(QStringLiteral("word/document.xml"))) {
    file.kind = OfficeFile::Kind::document;
    std::optional<QList<OfficeParagraph>> paragraphs =
        OfficeText::documentParagraphs(*package, error);
    if (!paragraphs) return std::nullopt;
    file.paragraphs = std::move(*paragraphs);
  } else if (package->contains(QStringLiteral("ppt/presentation.xml"))) {
    file.kind = OfficeFile::Kind::presentation;
    std::optional<QList<QList<OfficeShape>>> slides = OfficeText::slides(*package, error);
    if (!slides) return std::nullopt;
    file.slides = std::move(*slides);
  } else {
    error = path + QStringLiteral(" is no docx, xlsx, xlsm or pptx document");
    return std::nullopt;
  }
  return file;
}

bool isTitle(const OfficeShape& shape) {
  return shape.placeholder == u"title" || shape.placeholder == u"ctrTitle";
}

QString slideTitle(const QList<OfficeShape>& shapes) {
  for (const OfficeShape& shape : shapes)
    if (isTitle(shape) && !shape.paragraphs.isEmpty()) return shape.paragraphs.join(u' ');
  return {};
}

QStringList textLines(const OfficeFile& file) {
  QStringList lines;
  switch (file.kind) {
    case OfficeFile::Kind::document:
      // Each line starts with the paragraph's location, as the readers of this form expect.
      for (qsizetype i = 0; i < file.paragraphs.size(); ++i) {
        const QString text = file.paragraphs.at(i).text.trimmed();
        if (text.isEmpty()) continue;
        lines.append(QStringLiteral("[/body/p[%1]] ").arg(i + 1) + text);
      }
      break;
    case OfficeFile::Kind::presentation:
      for (qsizetype i = 0; i < file.slides.size(); ++i) {
        lines.append(QStringLiteral("=== /slide[%1] ===").arg(i + 1));
        const QList<OfficeShape>& shapes = file.slides.at(i);
        for (qsizetype j = 0; j < shapes.size(); ++j) {
          for (const QString& paragraph : shapes.at(j).paragraphs) {
            const QString text = paragraph.trimmed();
            if (text.isEmpty()) continue;
            lines.append(QStringLiteral("[/slide[%1]/shape[%2]] ").arg(i + 1).arg(j + 1) + text);
          }
        }
      }
      break;
    case OfficeFile::Kind::workbook:
      for (const OfficeSheet& sheet : file.sheets) {
        lines.append(QStringLiteral("=== Sheet %1 ===").arg(sheet.name));
        int row = 0;
        QStringList cells;
        for (const OfficeCell& cell : sheet.cells) {
          if (cell.row != row && !cells.isEmpty()) {
            lines.append(cells.join(u'\t'));
            cells.clear();
          }
          row = cell.row;
          cells.append(cell.text);
        }
        if (!cells.isEmpty()) lines.append(cells.join(u'\t'));
      }
      break;
  }
  return lines;
}

QJsonObject outlineData(const OfficeFile& file) {
  switch (file.kind) {
    case OfficeFile::Kind::workbook: {
      QJsonArray sheets;
      for (const OfficeSheet& sheet : file.sheets) {
        sheets.append(QJsonObject{{"name", sheet.name},
                                  {"rows", sheet.rows},
                                  {"cols", sheet.cols},
                                  {"formulas", sheet.formulas}});
      }
      return {{"kind", "workbook"}, {"sheets", sheets}};
    }
    case OfficeFile::Kind::document: {
      QJsonArray headings;
      for (const OfficeParagraph& paragraph : file.paragraphs) {
        if (!paragraph.style.startsWith(QLatin1String("Heading")) && paragraph.style != u"Title")
          continue;
        headings.append(
            QJsonObject{{"style", paragraph.style}, {"text", paragraph.text.trimmed()}});
      }
      return {{"kind", "document"},
              {"paragraphs", int(file.paragraphs.size())},
              {"headings", headings}};
    }
    case OfficeFile::Kind::presentation: {
      QJsonArray slides;
      for (qsizetype i = 0; i < file.slides.size(); ++i) {
        slides.append(QJsonObject{{"index", int(i + 1)},
                                  {"title", slideTitle(file.slides.at(i))},
                                  {"shapes", int(file.slides.at(i).size())}});
      }
      return {{"kind", "presentation"}, {"slides", slides}};
    }
  }
  return {};
}

QStringList outlineLines(const QJsonObject& data) {
  QStringList lines;
  for (const QJsonValue& sheet : data.value("sheets").toArray()) {
    const QJsonObject s = sheet.toObject();
    lines.append(QStringLiteral("%1\t%2 rows\t%3 cols\t%4 formulas")
                     .arg(s.value("name").toString())
                     .arg(s.value("rows").toInt())
                     .arg(s.value("cols").toInt())
                     .arg(s.value("formulas").toInt()));
  }
  for (const QJsonValue& heading : data.value("headings").toArray())
    lines.append(heading.toObject().value("text").toString());
  for (const QJsonValue& slide : data.value("slides").toArray()) {
    const QJsonObject s = slide.toObject();
    lines.append(
        QStringLiteral("%1\t%2").arg(s.value("index").toInt()).arg(s.value("title").toString()));
  }
  return lines;
}

QJsonObject paragraphNode(const OfficeParagraph& paragraph, qsizetype index) {
  return {{"path", QStringLiteral("/body/p[%1]").arg(index + 1)},
          {"type", "paragraph"},
          {"style", paragraph.style},
          {"text", paragraph.text}};
}

QJsonObject slideNode(const QList<OfficeShape>& shapes, qsizetype index) {
  const QString path = QStringLiteral("/slide[%1]").arg(index + 1);
  QJsonArray children;
  QStringList texts;
  for (qsizetype j = 0; j < shapes.size(); ++j) {
    const OfficeShape& shape = shapes.at(j);
    QJsonArray paragraphs;
    for (const QString& paragraph : shape.paragraphs)
      paragraphs.append(QJsonObject{{"type", "paragraph"}, {"text", paragraph}});
    const QString text = shape.paragraphs.join(u'\n');
    texts.append(text);
    children.append(QJsonObject{{"path", path + QStringLiteral("/shape[%1]").arg(j + 1)},
                                {"type", "shape"},
                                {"placeholder", shape.placeholder},
                                {"text", text},
                                {"children", paragraphs}});
  }
  return {{"path", path},
          {"type", "slide"},
          {"title", slideTitle(shapes)},
          {"text", texts.join(u'\n')},
          {"children", children}};
}

// N of a path piece "<name>[N]", 1-based; 0 when it is not one.
int indexedPiece(const QString& path, const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("^(.+)\\[(\\d{1,9})\\]$"));
  const QRegularExpressionMatch match = pattern.match(path);
  if (!match.hasMatch() || match.captured(1) != name) return 0;
  return match.captured(2).toInt();
}

std::optional<QJsonObject> workbookNode(const OfficeFile& file, const QString& path,
                                        QString& error) {
  const QStringList pieces = path.split(u'/');
  if (pieces.size() < 2 || pieces.size() > 3 || !pieces.first().isEmpty()) {
    error = QStringLiteral("a workbook path is /<sheet>[/<cell or range>], not ") + path;
    return std::nullopt;
  }
  const OfficeSheet* sheet = nullptr;
  for (const OfficeSheet& candidate : file.sheets)
    if (candidate.name == pieces.at(1)) sheet = &candidate;
  for (const OfficeSheet& candidate : file.sheets)
    if (!sheet && candidate.name.compare(pieces.at(1), Qt::CaseInsensitive) == 0)
      sheet = &candidate;
  if (!sheet) {
    error = QStringLiteral("no sheet named ") + pieces.at(1);
    return std::nullopt;
  }
  std::pair<int, int> first{1, 1};
  std::pair<int, int> last{std::max(sheet->rows, 1), std::max(sheet->cols, 1)};
  if (pieces.size() == 3) {
    const QStringList ends = pieces.at(2).split(u':');
    const auto from = OfficeWorkbook::parseReference(ends.first());
    const auto to = ends.size() == 2 ? OfficeWorkbook::parseReference(ends.last()) : from;
    if (ends.size() > 2 || !from || !to) {
      error = QStringLiteral("no cell or range ") + pieces.at(2);
      return std::nullopt;
    }
    first = {std::min(from->first, to->first), std::min(from->second, to->second)};
    last = {std::max(from->first, to->first), std::max(from->second, to->second)};
  }
  if (qint64(last.first - first.first + 1) * (last.second - first.second + 1) > rangeCellCap) {
    error = QStringLiteral("the range holds more than %1 cells").arg(rangeCellCap);
    return std::nullopt;
  }
  QHash<std::pair<int, int>, const OfficeCell*> cells;
  for (const OfficeCell& cell : sheet->cells) cells.insert({cell.row, cell.column}, &cell);
  QJsonArray children;
  for (int row = first.first; row <= last.first; ++row) {
    for (int column = first.second; column <= last.second; ++column) {
      const QString reference = OfficeWorkbook::columnName(column) + QString::number(row);
      const OfficeCell* cell = cells.value({row, column});
      QJsonObject node{{"path", u'/' + sheet->name + u'/' + reference},
                       {"type", "cell"},
                       {"ref", reference},
                       {"text", cell ? cell->text : QString()},
                       {"valueType", cell ? cell->type : QStringLiteral("empty")}};
      if (cell && cell->formula) node.insert("formula", *cell->formula);
      children.append(node);
    }
  }
  return QJsonObject{
      {"path", path}, {"type", pieces.size() == 3 ? "range" : "sheet"}, {"children", children}};
}

std::optional<QJsonObject> documentNode(const OfficeFile& file, const QString& path,
                                        QString& error) {
  if (path == u"/" || path == u"/body") {
    QJsonArray children;
    for (qsizetype i = 0; i < file.paragraphs.size(); ++i)
      children.append(paragraphNode(file.paragraphs.at(i), i));
    return QJsonObject{{"path", path}, {"type", "document"}, {"children", children}};
  }
  const int index = path.startsWith(QLatin1String("/body/"))
                        ? indexedPiece(path.sliced(6), QStringLiteral("p"))
                        : 0;
  if (index < 1 || index > file.paragraphs.size()) {
    error = QStringLiteral("no paragraph at ") + path;
    return std::nullopt;
  }
  QJsonObject node = paragraphNode(file.paragraphs.at(index - 1), index - 1);
  node.insert("children", QJsonArray());
  return node;
}

std::optional<QJsonObject> presentationNode(const OfficeFile& file, const QString& path,
                                            QString& error) {
  if (path == u"/") {
    QJsonArray children;
    for (qsizetype i = 0; i < file.slides.size(); ++i)
      children.append(slideNode(file.slides.at(i), i));
    return QJsonObject{{"path", path}, {"type", "presentation"}, {"children", children}};
  }
  const int index =
      path.startsWith(u'/') ? indexedPiece(path.sliced(1), QStringLiteral("slide")) : 0;
  if (index < 1 || index > file.slides.size()) {
    error = QStringLiteral("no slide at ") + path;
    return std::nullopt;
  }
  return slideNode(file.slides.at(index - 1), index - 1);
}

OfficeCommandResult view(const QStringList& arguments) {
  if (arguments.size() < 2)
    return failure(2, QStringLiteral("view needs a file and a view\n") + usage);
  const QString& mode = arguments.at(1);
  QStringList options = arguments.mid(2);
  std::optional<int> maxLines;
  bool json = false;
  if (mode == u"text") {
    if (!options.isEmpty()) {
      bool ok = false;
      const int count =
          options.size() == 2 && options.first() == u"--max-lines" ? options.last().toInt(&ok) : -1;
      if (!ok || count < 0)
        return failure(2, QStringLiteral("text takes only --max-lines N\n") + usage);
      maxLines = count;
    }
  } else if (mode == u"outline") {
    json = options == QStringList{QStringLiteral("--json")};
    if (!options.isEmpty() && !json)
      return failure(2, QStringLiteral("outline takes only --json\n") + usage);
  } else {
    return failure(2, QStringLiteral("unknown view \"%1\"; known views: text, outline").arg(mode));
  }
  QString error;
  const std::optional<OfficeFile> file = openFile(arguments.first(), error);
  if (!file) return failure(1, error);
  if (mode == u"outline") {
    const QJsonObject data = outlineData(*file);
    return json ? jsonResult(data) : textResult(outlineLines(data));
  }
  QStringList lines = textLines(*file);
  if (maxLines && lines.size() > *maxLines) lines.resize(*maxLines);
  return textResult(lines);
}

OfficeCommandResult get(const QStringList& arguments) {
  if (arguments.size() < 2)
    return failure(2, QStringLiteral("get needs a file and a path\n") + usage);
  const QStringList options = arguments.mid(2);
  const bool json = options == QStringList{QStringLiteral("--json")};
  if (!options.isEmpty() && !json)
    return failure(2, QStringLiteral("get takes only --json\n") + usage);
  QString error;
  const std::optional<OfficeFile> file = openFile(arguments.first(), error);
  if (!file) return failure(1, error);
  const QString& path = arguments.at(1);
  std::optional<QJsonObject> node;
  switch (file->kind) {
    case OfficeFile::Kind::workbook:
      node = workbookNode(*file, path, error);
      break;
    case OfficeFile::Kind::document:
      node = documentNode(*file, path, error);
      break;
    case OfficeFile::Kind::presentation:
      node = presentationNode(*file, path, error);
      break;
  }
  if (!node) return failure(1, error);
  if (json) return jsonResult({{"results", QJsonArray{*node}}});
  QStringList lines;
  for (const QJsonValue& child : node->value("children").toArray())
    lines.append(child.toObject().value("text").toString());
  if (node->contains("text") && lines.isEmpty()) lines.append(node->value("text").toString());
  return textResult(lines);
}

}  // namespace

OfficeCommandResult OfficeCommand::run(const QStringList& arguments) {
  if (arguments.isEmpty()) return failure(2, QStringLiteral("no command given\n") + usage);
  const QString& command = arguments.first();
  if (command == u"view") return view(arguments.mid(1));
  if (command == u"get") return get(arguments.mid(1));
  if (command == u"help" || command == u"--help") return {0, usage.toUtf8(), {}};
  return failure(2,
                 QStringLiteral("unknown command \"%1\"; known commands: view, get").arg(command));
}
