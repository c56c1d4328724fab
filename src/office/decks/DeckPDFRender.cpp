#include "office/decks/DeckPDFRender.h"

#include "ui/CSSColor.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontDatabase>
#include <QJsonArray>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>
#include <limits>

namespace DeckPDFRender {

namespace {

constexpr qreal kWidth = 1280;
constexpr qreal kHeight = 720;

std::optional<double> number(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isDouble()) return std::nullopt;
  return value.toDouble();
}

void drawBox(QPainter& painter, const QJsonObject& element, const QRectF& box) {
  const std::optional<QColor> fill = parseCSSColor(element.value(QStringLiteral("fill")).toString());
  if (!fill) return;
  const qreal r = std::min(std::min(box.width(), box.height()) * 0.5,
                           std::max(number(element, "radius").value_or(0), 0.0));
  QPainterPath path;
  path.addRoundedRect(box, r, r);
  painter.fillPath(path, *fill);
}

void drawText(QPainter& painter, const QJsonObject& element, const QRectF& box) {
  const QString text = element.value(QStringLiteral("text")).toString();
  if (text.isEmpty()) return;
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSizeF(std::max(number(element, "size").value_or(16), 6.0));
  font.setWeight(std::trunc(number(element, "weight").value_or(400)) < 600 ? QFont::Normal
                                                                            : QFont::DemiBold);
  const QString align = element.value(QStringLiteral("align")).toString();
  QTextOption option(align == QLatin1String("center") ? Qt::AlignHCenter
                     : align == QLatin1String("right") ? Qt::AlignRight
                                                        : Qt::AlignLeft);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

  QTextDocument document;
  // Measured on the PDF itself, so that a point is a point.
  document.documentLayout()->setPaintDevice(painter.device());
  document.setDocumentMargin(0);
  document.setDefaultFont(font);
  document.setDefaultTextOption(option);
  document.setPlainText(text);
  QTextCharFormat format;
  format.setForeground(
      parseCSSColor(element.value(QStringLiteral("color")).toString()).value_or(Qt::black));
  QTextCursor cursor(&document);
  cursor.select(QTextCursor::Document);
  cursor.mergeCharFormat(format);
  document.setTextWidth(box.width());
  const qreal measured = document.size().height();

  painter.save();
  painter.translate(box.x(), box.y() + std::max(0.0, (box.height() - measured) * 0.5));
  document.drawContents(&painter);
  painter.restore();
}

void drawFallback(QPainter& painter, const QJsonObject& fallback) {
  if (const auto bg = parseCSSColor(fallback.value(QStringLiteral("bg")).toString()))
    painter.fillRect(QRectF(0, 0, kWidth, kHeight), *bg);
  const QJsonValue list = fallback.value(QStringLiteral("elements"));
  if (!list.isArray()) return;
  const QJsonArray elements = list.toArray();
  for (const QJsonValue& entry : elements)
    if (!entry.isObject()) return;
  for (const QJsonValue& entry : elements) {
    const QJsonObject element = entry.toObject();
    const auto x = number(element, "x");
    const auto y = number(element, "y");
    const auto w = number(element, "w");
    const auto h = number(element, "h");
    if (!x || !y || !w || !h || *w <= 1 || *h <= 1) continue;
    const QRectF box(*x, *y, *w, *h);
    if (element.value(QStringLiteral("type")).toString() == QLatin1String("box"))
      drawBox(painter, element, box);
    else
      drawText(painter, element, box);
  }
}

}  // namespace

std::variant<QByteArray, QString> render(const QList<Page>& pages) {
  if (pages.isEmpty()) return QStringLiteral("无内容");
  QByteArray data;
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::WriteOnly)) return QStringLiteral("PDF 初始化失败");
  {
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(kWidth, kHeight), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&writer)) return QStringLiteral("PDF 上下文失败");
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (qsizetype i = 0; i < pages.size(); ++i) {
      if (i > 0) writer.newPage();
      painter.save();
      if (!pages[i].image.isNull())
        painter.drawImage(QRectF(0, 0, kWidth, kHeight), pages[i].image);
      else
        drawFallback(painter, pages[i].fallback);
      painter.restore();
    }
    painter.end();
  }
  buffer.close();
  if (data.isEmpty()) return QStringLiteral("生成 PDF 为空");
  return data;
}

}  // namespace DeckPDFRender
