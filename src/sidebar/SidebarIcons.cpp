#include "sidebar/SidebarIcons.h"

#include "ui/Icons.h"

#include <QColor>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QRectF>
#include <QSvgRenderer>

// Q_INIT_RESOURCE declares a function in the enclosing namespace, so this stays outside.
static void initSidebarIconResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(sidebar_icons);
    return true;
  }();
  Q_UNUSED(done);
}

namespace {

const QHash<QString, QString>& sidebarSymbolTable() {
  static const QHash<QString, QString> table{
      {QStringLiteral("briefcase"), QStringLiteral("briefcase")},
      {QStringLiteral("paintbrush"), QStringLiteral("paintbrush")},
      {QStringLiteral("square.grid.2x2"), QStringLiteral("layout-grid")},
      {QStringLiteral("person.text.rectangle"), QStringLiteral("square-user-round")},
      {QStringLiteral("scissors"), QStringLiteral("scissors")},
      {QStringLiteral("books.vertical"), QStringLiteral("library")},
      {QStringLiteral("shippingbox"), QStringLiteral("package")},
      {QStringLiteral("person.2"), QStringLiteral("users")},
      {QStringLiteral("chart.bar"), QStringLiteral("chart-column")},
      {QStringLiteral("pin"), QStringLiteral("pin")},
      {QStringLiteral("pin.fill"), QStringLiteral("pin")},
      {QStringLiteral("wifi.slash"), QStringLiteral("wifi-off")},
      {QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("messages-square")},
      {QStringLiteral("bubble.left"), QStringLiteral("message-circle")},
      {QStringLiteral("xmark.circle.fill"), QStringLiteral("circle-x")},
      {QStringLiteral("arrow.down.circle.fill"), QStringLiteral("circle-arrow-down")},
      {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("refresh-cw")},
      {QStringLiteral("rectangle.portrait.and.arrow.right"), QStringLiteral("log-out")},
      {QStringLiteral("pencil"), QStringLiteral("pencil")},
      {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-plus")},
      {QStringLiteral("folder.badge.minus"), QStringLiteral("folder-minus")},
      {QStringLiteral("folder.fill"), QStringLiteral("folder")},
      {QStringLiteral("shield.lefthalf.filled"), QStringLiteral("shield-half")},
      {QStringLiteral("person.crop.circle.badge.checkmark"), QStringLiteral("user-round-check")},
      {QStringLiteral("person.crop.circle"), QStringLiteral("user-round")},
      {QStringLiteral("safari"), QStringLiteral("compass")},
      {QStringLiteral("brain.head.profile"), QStringLiteral("brain")},
      {QStringLiteral("megaphone"), QStringLiteral("megaphone")},
      {QStringLiteral("exclamationmark.octagon.fill"), QStringLiteral("octagon-alert")},
  };
  return table;
}

}  // namespace

namespace SidebarIcons {

QString fileName(const QString& symbolName) {
  const QString kit = Icons::fileName(symbolName);
  if (!kit.isEmpty()) return kit;
  const auto found = sidebarSymbolTable().constFind(symbolName);
  if (found == sidebarSymbolTable().constEnd()) return {};
  return QStringLiteral(":/sidebar/icons/") + *found + QStringLiteral(".svg");
}

bool paint(QPainter& painter, const QString& symbolName, const QRectF& rect, const QColor& color,
           qreal lineWidth) {
  if (Icons::paint(painter, symbolName, rect, color, lineWidth)) return true;
  initSidebarIconResources();
  const QString file = fileName(symbolName);
  if (file.isEmpty()) return false;
  QFile source(file);
  if (!source.open(QIODevice::ReadOnly)) return false;
  QByteArray svg = source.readAll();
  QColor opaque = color;
  opaque.setAlpha(255);
  svg.replace("currentColor", opaque.name().toLatin1());
  svg.replace("stroke-width=\"2\"", "stroke-width=\"" + QByteArray::number(lineWidth) + "\"");
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return false;
  painter.save();
  painter.setOpacity(painter.opacity() * color.alphaF());
  renderer.render(&painter, rect);
  painter.restore();
  return true;
}

}  // namespace SidebarIcons
