// The presentation service's deck routes: a PPTX built from the slides the app sends, one slide
// for each with its background picture and its texts and boxes, and the outlines a ppt link
// names by reference.
#include "DemoServiceAreas.h"

#include "support/FakeService.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <zip.h>

#include <cmath>
#include <optional>
#include <utility>

namespace {

using Parts = QList<std::pair<QString, QByteArray>>;

// The app's slides are 1280 × 720 points.
constexpr qint64 kEmuPerPoint = 12700;
constexpr qint64 kSlideWidth = 1280 * kEmuPerPoint;
constexpr qint64 kSlideHeight = 720 * kEmuPerPoint;

const QByteArray kXml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const QByteArray kNamespaces =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
const QByteArray kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

QByteArray xmlText(const QString& text) {
  return text.toHtmlEscaped().toUtf8();
}

QByteArray emu(double points) {
  return QByteArray::number(qint64(std::llround(points * kEmuPerPoint)));
}

// "rgb(r, g, b)" or "rgba(r, g, b, a)" as the page's computed styles give them; none when
// transparent or unreadable.
std::optional<QByteArray> hexColour(const QString& css) {
  static const QRegularExpression rgb(
      QStringLiteral(R"(^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,\s*([\d.]+)\s*)?\)$)"));
  const QRegularExpressionMatch match = rgb.match(css.trimmed());
  if (!match.hasMatch()) return std::nullopt;
  if (match.capturedLength(4) > 0 && match.captured(4).toDouble() == 0) return std::nullopt;
  QByteArray hex;
  for (int i = 1; i <= 3; ++i)
    hex += QByteArray::number(qBound(0, match.captured(i).toInt(), 255), 16).rightJustified(2, '0');
  return hex.toUpper();
}

QByteArray relationships(const QList<std::pair<QByteArray, QByteArray>>& typedTargets) {
  QByteArray out =
      kXml +
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (qsizetype i = 0; i < typedTargets.size(); ++i)
    out += "<Relationship Id=\"rId" + QByteArray::number(i + 1) + "\" Type=\"" +
           typedTargets[i].first + "\" Target=\"" + typedTargets[i].second + "\"/>";
  return out + "</Relationships>";
}

QByteArray frame(int id, const QByteArray& name, const QJsonObject& element) {
  return "<p:nvSpPr><p:cNvPr id=\"" + QByteArray::number(id) + "\" name=\"" + name + " " +
         QByteArray::number(id) +
         "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"" +
         emu(element.value(QStringLiteral("x")).toDouble()) + "\" y=\"" +
         emu(element.value(QStringLiteral("y")).toDouble()) + "\"/><a:ext cx=\"" +
         emu(element.value(QStringLiteral("w")).toDouble()) + "\" cy=\"" +
         emu(element.value(QStringLiteral("h")).toDouble()) + "\"/></a:xfrm>";
}

QByteArray boxShape(int id, const QJsonObject& box) {
  const std::optional<QByteArray> fill = hexColour(box.value(QStringLiteral("fill")).toString());
  if (!fill) return {};
  const bool round = box.value(QStringLiteral("radius")).toDouble() > 0;
  return "<p:sp>" + frame(id, "矩形", box) + "<a:prstGeom prst=\"" +
         (round ? QByteArray("roundRect") : QByteArray("rect")) +
         "\"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val=\"" + *fill +
         "\"/></a:solidFill><a:ln><a:noFill/></a:ln></p:spPr></p:sp>";
}

QByteArray textShape(int id, const QJsonObject& text) {
  const QString align = text.value(QStringLiteral("align")).toString();
  const QByteArray algn = align == QLatin1String("center")  ? "ctr"
                          : align == QLatin1String("right") ? "r"
                                                            : "l";
  QByteArray run =
      "<a:rPr lang=\"zh-CN\" sz=\"" +
      QByteArray::number(qBound(
          100, int(std::lround(text.value(QStringLiteral("size")).toDouble(16) * 100)), 400000)) +
      "\"" + (text.value(QStringLiteral("weight")).toInt(400) >= 600 ? " b=\"1\"" : "") + ">";
  if (const auto colour = hexColour(text.value(QStringLiteral("color")).toString()))
    run += "<a:solidFill><a:srgbClr val=\"" + *colour + "\"/></a:solidFill>";
  run += "</a:rPr>";
  QByteArray paragraphs;
  for (const QString& line : text.value(QStringLiteral("text")).toString().split(QLatin1Char('\n')))
    paragraphs += "<a:p><a:pPr algn=\"" + algn + "\"/><a:r>" + run + "<a:t>" + xmlText(line) +
                  "</a:t></a:r></a:p>";
  return "<p:sp>" + frame(id, "文本框", text) +
         "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></p:spPr><p:txBody><a:bodyPr "
         "wrap=\"square\" lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\"/><a:lstStyle/>" +
         paragraphs + "</p:txBody></p:sp>";
}

// One slide of the deck: its colour, the picture the app took of it (its texts hidden) over the
// whole slide, then its boxes (when there is no picture) and its texts as shapes of their own.
// `picture` is the slide's image part, when it has one.
QByteArray slideXml(const QJsonObject& slide, bool picture) {
  const QByteArray colour =
      hexColour(slide.value(QStringLiteral("bg")).toString()).value_or("FFFFFF");
  QByteArray tree =
      "<p:nvGrpSpPr><p:cNvPr id=\"1\" "
      "name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>";
  int id = 2;
  if (picture)
    tree += "<p:pic><p:nvPicPr><p:cNvPr id=\"" + QByteArray::number(id++) +
            "\" name=\"背景\"/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/>"
            "</p:nvPicPr><p:blipFill><a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch>"
            "</p:blipFill><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
            QByteArray::number(kSlideWidth) + "\" cy=\"" + QByteArray::number(kSlideHeight) +
            "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>";
  for (const QJsonValue& value : slide.value(QStringLiteral("elements")).toArray()) {
    const QJsonObject element = value.toObject();
    const QString type = element.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("box") && !picture) tree += boxShape(id++, element);
    if (type == QLatin1String("text") &&
        !element.value(QStringLiteral("text")).toString().isEmpty())
      tree += textShape(id++, element);
  }
  return kXml + "<p:sld " + kNamespaces + "><p:cSld><p:bg><p:bgPr><a:solidFill><a:srgbClr val=\"" +
         colour + "\"/></a:solidFill><a:effectLst/></p:bgPr></p:bg><p:spTree>" + tree +
         "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
}

QByteArray themeXml() {
  QByteArray colours;
  const std::pair<const char*, const char*> scheme[] = {
      {"dk1", "000000"},     {"lt1", "FFFFFF"},     {"dk2", "1F2329"},     {"lt2", "F2F3F5"},
      {"accent1", "3370FF"}, {"accent2", "E8554E"}, {"accent3", "34C759"}, {"accent4", "FF9F0A"},
      {"accent5", "5E5CE6"}, {"accent6", "64D2FF"}, {"hlink", "3370FF"},   {"folHlink", "7F3FBF"}};
  for (const auto& [name, value] : scheme)
    colours += QByteArray("<a:") + name + "><a:srgbClr val=\"" + value + "\"/></a:" + name + ">";
  const QByteArray fill = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
  const QByteArray line = "<a:ln w=\"9525\">" + fill + "</a:ln>";
  const QByteArray effect = "<a:effectStyle><a:effectLst/></a:effectStyle>";
  const QByteArray font =
      "<a:latin typeface=\"Noto Sans CJK SC\"/><a:ea typeface=\"Noto Sans CJK SC\"/><a:cs "
      "typeface=\"\"/>";
  return kXml +
         "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"演示\">"
         "<a:themeElements><a:clrScheme name=\"演示\">" +
         colours + "</a:clrScheme><a:fontScheme name=\"演示\"><a:majorFont>" + font +
         "</a:majorFont><a:minorFont>" + font +
         "</a:minorFont></a:fontScheme><a:fmtScheme name=\"演示\"><a:fillStyleLst>" + fill + fill +
         fill + "</a:fillStyleLst><a:lnStyleLst>" + line + line + line +
         "</a:lnStyleLst><a:effectStyleLst>" + effect + effect + effect +
         "</a:effectStyleLst><a:bgFillStyleLst>" + fill + fill + fill +
         "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";
}

// The package of `slides`, with the picture of each as `pictures` holds it (empty: none).
Parts deckPackage(const QJsonArray& slides, const QList<QByteArray>& pictures) {
  Parts parts;
  QByteArray overrides;
  const auto override = [&overrides](const QByteArray& part, const QByteArray& type) {
    overrides += "<Override PartName=\"/" + part +
                 "\" ContentType=\"application/vnd.openxmlformats-officedocument." + type +
                 "+xml\"/>";
  };
  override("ppt/presentation.xml", "presentationml.presentation.main");
  override("ppt/slideMasters/slideMaster1.xml", "presentationml.slideMaster");
  override("ppt/slideLayouts/slideLayout1.xml", "presentationml.slideLayout");
  override("ppt/theme/theme1.xml", "theme");

  QList<std::pair<QByteArray, QByteArray>> presentationRels{
      {kRelType + "slideMaster", "slideMasters/slideMaster1.xml"},
      {kRelType + "theme", "theme/theme1.xml"}};
  QByteArray slideIds;
  for (qsizetype i = 0; i < slides.size(); ++i) {
    const QByteArray n = QByteArray::number(i + 1);
    const bool picture = !pictures.value(i).isEmpty();
    parts.append({QStringLiteral("ppt/slides/slide%1.xml").arg(i + 1),
                  slideXml(slides[i].toObject(), picture)});
    QList<std::pair<QByteArray, QByteArray>> rels{
        {kRelType + "slideLayout", "../slideLayouts/slideLayout1.xml"}};
    if (picture) {
      rels.append({kRelType + "image", "../media/image" + n + ".jpeg"});
      parts.append({QStringLiteral("ppt/media/image%1.jpeg").arg(i + 1), pictures.value(i)});
    }
    parts.append(
        {QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(i + 1), relationships(rels)});
    override("ppt/slides/slide" + n + ".xml", "presentationml.slide");
    presentationRels.append({kRelType + "slide", "slides/slide" + n + ".xml"});
    slideIds += "<p:sldId id=\"" + QByteArray::number(256 + i) + "\" r:id=\"rId" +
                QByteArray::number(presentationRels.size()) + "\"/>";
  }
  // Readers look for the content types first.
  parts.prepend(
      {QStringLiteral("[Content_Types].xml"),
       kXml +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>" +
           overrides + "</Types>"});
  parts.append({QStringLiteral("_rels/.rels"),
                relationships({{kRelType + "officeDocument", "ppt/presentation.xml"}})});
  parts.append(
      {QStringLiteral("ppt/presentation.xml"),
       kXml + "<p:presentation " + kNamespaces +
           "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
           "<p:sldIdLst>" +
           slideIds + "</p:sldIdLst><p:sldSz cx=\"" + QByteArray::number(kSlideWidth) + "\" cy=\"" +
           QByteArray::number(kSlideHeight) +
           "\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>"});
  parts.append(
      {QStringLiteral("ppt/_rels/presentation.xml.rels"), relationships(presentationRels)});
  const auto emptyTree = [](const QByteArray& name) {
    return "<p:cSld" + (name.isEmpty() ? QByteArray() : " name=\"" + name + "\"") +
           "><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
           "</p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld>";
  };
  parts.append(
      {QStringLiteral("ppt/slideMasters/slideMaster1.xml"),
       kXml + "<p:sldMaster " + kNamespaces + ">" + emptyTree({}) +
           "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
           "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" "
           "accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/><p:sldLayoutIdLst>"
           "<p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst></p:sldMaster>"});
  parts.append({QStringLiteral("ppt/slideMasters/_rels/slideMaster1.xml.rels"),
                relationships({{kRelType + "slideLayout", "../slideLayouts/slideLayout1.xml"},
                               {kRelType + "theme", "../theme/theme1.xml"}})});
  parts.append({QStringLiteral("ppt/slideLayouts/slideLayout1.xml"),
                kXml + "<p:sldLayout " + kNamespaces + " type=\"blank\" preserve=\"1\">" +
                    emptyTree("空白") +
                    "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>"});
  parts.append({QStringLiteral("ppt/slideLayouts/_rels/slideLayout1.xml.rels"),
                relationships({{kRelType + "slideMaster", "../slideMasters/slideMaster1.xml"}})});
  parts.append({QStringLiteral("ppt/theme/theme1.xml"), themeXml()});
  return parts;
}

// The parts zipped; none when the package could not be made.
std::optional<QByteArray> zippedParts(const Parts& parts) {
  QTemporaryDir folder;
  if (!folder.isValid()) return std::nullopt;
  const QByteArray path = QDir(folder.path()).filePath(QStringLiteral("deck.pptx")).toLocal8Bit();
  int error = 0;
  zip_t* archive = zip_open(path.constData(), ZIP_CREATE | ZIP_EXCL, &error);
  if (!archive) return std::nullopt;
  for (const auto& [name, bytes] : parts) {
    zip_source_t* source =
        zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
    if (!source || zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
      if (source) zip_source_free(source);
      zip_discard(archive);
      return std::nullopt;
    }
  }
  // The buffers are read at close, while `parts` still holds them.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    return std::nullopt;
  }
  QFile file(QString::fromLocal8Bit(path));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

// A slide's background picture: the JPEG of its "data:image/jpeg;base64," address, or none.
QByteArray pictureOf(const QJsonObject& slide) {
  static const QLatin1String prefix("data:image/jpeg;base64,");
  const QString url = slide.value(QStringLiteral("bgImage")).toString();
  if (!url.startsWith(prefix)) return {};
  const QByteArray bytes = QByteArray::fromBase64(url.mid(prefix.size()).toLatin1());
  return bytes.startsWith("\xFF\xD8") ? bytes : QByteArray();
}

}  // namespace

void DemoServiceAreas::installDecks(FakeService& fake, const QJsonObject& scenario) {
  fake.on("POST", QStringLiteral("/api/native/ppt/export_pptx"),
          [](const RecordedRequest& request) {
            const QJsonArray slides = request.json().value(QStringLiteral("deck")).toArray();
            if (slides.isEmpty()) return FakeReply::raw(400, "deck 为空");
            QList<QByteArray> pictures;
            for (const QJsonValue& slide : slides) pictures.append(pictureOf(slide.toObject()));
            const std::optional<QByteArray> file =
                DemoServiceAreas::zipped(deckPackage(slides, pictures));
            if (!file) return FakeReply::raw(500, "PPTX 生成失败");
            return FakeReply::raw(
                200, *file,
                "application/vnd.openxmlformats-officedocument.presentationml.presentation");
          });
  // A ppt link's "outline_ref" names one of the scenario's outlines.
  const QJsonObject outlines = scenario.value(QStringLiteral("deck_outlines")).toObject();
  fake.on("GET", QStringLiteral("/api/native/ppt/outline/*"),
          [outlines](const RecordedRequest& request) {
            const QString ref = request.path.section(QLatin1Char('/'), -1);
            const QString outline = outlines.value(ref).toString();
            if (outline.isEmpty()) return FakeReply::failure(404, QStringLiteral("没有这份大纲"));
            return FakeReply::envelope(QJsonObject{{QStringLiteral("outline"), outline}});
          });
}

std::optional<QByteArray> DemoServiceAreas::zipped(
    const QList<std::pair<QString, QByteArray>>& parts) {
  return zippedParts(parts);
}
