#include "ui/Icons.h"

#include <QFile>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>

// Q_INIT_RESOURCE declares the resource's function in the enclosing namespace, so this stays
// outside the anonymous one. The icons live in a static library: naming the resource here
// keeps the linker from dropping it.
static void initIconResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(icons);
    return true;
  }();
  Q_UNUSED(done);
}

namespace {

// The system's symbol names and the lucide files that draw them.
const QHash<QString, QString>& symbolTable() {
  static const QHash<QString, QString> table{
      {QStringLiteral("xmark"), QStringLiteral("x")},
      {QStringLiteral("plus.bubble"), QStringLiteral("circle-plus")},
      {QStringLiteral("house"), QStringLiteral("house")},
      {QStringLiteral("text.magnifyingglass"), QStringLiteral("search")},
      {QStringLiteral("list.bullet.clipboard"), QStringLiteral("clipboard-list")},
      {QStringLiteral("cylinder"), QStringLiteral("server")},
      {QStringLiteral("questionmark.circle"), QStringLiteral("circle-alert")},
      {QStringLiteral("rectangle.on.rectangle.angled"), QStringLiteral("presentation")},
      {QStringLiteral("doc.text.below.ecg"), QStringLiteral("file-text")},
      {QStringLiteral("globe.badge.chevron.backward"), QStringLiteral("globe")},
      {QStringLiteral("mic"), QStringLiteral("mic")},
      {QStringLiteral("mic.fill"), QStringLiteral("mic")},
      {QStringLiteral("stop.fill"), QStringLiteral("square")},
      {QStringLiteral("speaker.wave.2.fill"), QStringLiteral("volume-2")},
      {QStringLiteral("minus"), QStringLiteral("minus")},
      {QStringLiteral("plus"), QStringLiteral("plus")},
      {QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("maximize-2")},
      {QStringLiteral("arrow.down.right.and.arrow.up.left"), QStringLiteral("minimize-2")},
      {QStringLiteral("chevron.left"), QStringLiteral("chevron-left")},
      {QStringLiteral("chevron.right"), QStringLiteral("chevron-right")},
      {QStringLiteral("chevron.up"), QStringLiteral("chevron-up")},
      {QStringLiteral("chevron.down"), QStringLiteral("chevron-down")},
      {QStringLiteral("checkmark"), QStringLiteral("check")},
      {QStringLiteral("magnifyingglass"), QStringLiteral("search")},
      {QStringLiteral("gearshape"), QStringLiteral("settings")},
      {QStringLiteral("doc.on.doc"), QStringLiteral("copy")},
      {QStringLiteral("trash"), QStringLiteral("trash-2")},
      {QStringLiteral("eraser"), QStringLiteral("eraser")},
      {QStringLiteral("folder"), QStringLiteral("folder")},
      {QStringLiteral("doc"), QStringLiteral("file")},
      {QStringLiteral("photo"), QStringLiteral("image")},
      {QStringLiteral("arrow.clockwise"), QStringLiteral("refresh-cw")},
      {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("history")},
      {QStringLiteral("play.fill"), QStringLiteral("play")},
      {QStringLiteral("pause.fill"), QStringLiteral("pause")},
      {QStringLiteral("clock"), QStringLiteral("clock")},
      {QStringLiteral("calendar"), QStringLiteral("calendar")},
      {QStringLiteral("bolt"), QStringLiteral("zap")},
      {QStringLiteral("bolt.fill"), QStringLiteral("zap")},
      {QStringLiteral("bolt.circle.fill"), QStringLiteral("zap")},
      {QStringLiteral("number"), QStringLiteral("hash")},
      {QStringLiteral("list.bullet.rectangle"), QStringLiteral("clipboard-list")},
      {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("triangle-alert")},
      {QStringLiteral("circle"), QStringLiteral("circle")},
      {QStringLiteral("checkmark.circle.fill"), QStringLiteral("circle-check")},
      {QStringLiteral("exclamationmark.circle"), QStringLiteral("circle-alert")},
      {QStringLiteral("link"), QStringLiteral("link")},
      {QStringLiteral("doc.richtext"), QStringLiteral("file-text")},
      {QStringLiteral("chart.bar.xaxis"), QStringLiteral("chart-column")},
      {QStringLiteral("paintbrush.pointed"), QStringLiteral("paintbrush")},
      {QStringLiteral("brain"), QStringLiteral("lightbulb")},
      {QStringLiteral("qrcode"), QStringLiteral("qr-code")},
      {QStringLiteral("person.2.circle.fill"), QStringLiteral("users")},
      {QStringLiteral("building.2.fill"), QStringLiteral("building-2")},
      // Chat panel: attachment kinds, the attachment menu, the header, the empty state, experts.
      {QStringLiteral("doc.plaintext"), QStringLiteral("file-type")},
      {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code-xml")},
      {QStringLiteral("doc.zipper"), QStringLiteral("file-archive")},
      {QStringLiteral("film"), QStringLiteral("film")},
      {QStringLiteral("doc.fill"), QStringLiteral("file")},
      {QStringLiteral("wand.and.stars"), QStringLiteral("wand-sparkles")},
      {QStringLiteral("desktopcomputer"), QStringLiteral("monitor")},
      {QStringLiteral("person.text.rectangle"), QStringLiteral("contact")},
      {QStringLiteral("sidebar.left"), QStringLiteral("panel-left")},
      {QStringLiteral("sidebar.right"), QStringLiteral("panel-right")},
      {QStringLiteral("globe"), QStringLiteral("globe")},
      {QStringLiteral("house"), QStringLiteral("house")},
      {QStringLiteral("ant"), QStringLiteral("bug")},
      {QStringLiteral("tray.full"), QStringLiteral("inbox")},
      {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("file-search")},
      {QStringLiteral("doc.badge.plus"), QStringLiteral("file-plus")},
      {QStringLiteral("arrow.right"), QStringLiteral("arrow-right")},
      {QStringLiteral("folder.fill"), QStringLiteral("folder")},
      {QStringLiteral("sparkles.square.filled.on.square"), QStringLiteral("sparkles")},
      {QStringLiteral("sparkles.rectangle.stack"), QStringLiteral("sparkles")},
      {QStringLiteral("lightbulb"), QStringLiteral("lightbulb")},
      {QStringLiteral("icloud.and.arrow.up"), QStringLiteral("cloud")},
      {QStringLiteral("safari"), QStringLiteral("compass")},
      {QStringLiteral("chart.bar"), QStringLiteral("chart-bar")},
      {QStringLiteral("person.2"), QStringLiteral("users")},
      {QStringLiteral("brain.head.profile"), QStringLiteral("brain")},
      {QStringLiteral("briefcase"), QStringLiteral("briefcase")},
      {QStringLiteral("megaphone"), QStringLiteral("megaphone")},
      {QStringLiteral("person.crop.circle.badge.checkmark"), QStringLiteral("user-round-check")},
      // Session outputs: the kinds of output and the row's open arrow.
      {QStringLiteral("doc.text"), QStringLiteral("file-text")},
      {QStringLiteral("doc.text.fill"), QStringLiteral("file-text")},
      {QStringLiteral("tablecells.fill"), QStringLiteral("sheet")},
      {QStringLiteral("square.grid.3x3.fill"), QStringLiteral("grid-3x3")},
      {QStringLiteral("waveform"), QStringLiteral("audio-waveform")},
      {QStringLiteral("photo.fill"), QStringLiteral("image")},
      {QStringLiteral("film.fill"), QStringLiteral("film")},
      {QStringLiteral("paperclip"), QStringLiteral("paperclip")},
      {QStringLiteral("sparkles"), QStringLiteral("sparkles")},
      {QStringLiteral("arrow.up"), QStringLiteral("arrow-up")},
      {QStringLiteral("arrow.down"), QStringLiteral("arrow-down")},
      {QStringLiteral("arrow.right"), QStringLiteral("arrow-right")},
      {QStringLiteral("wand.and.stars"), QStringLiteral("wand")},
      {QStringLiteral("globe"), QStringLiteral("globe")},
      {QStringLiteral("pencil"), QStringLiteral("pencil")},
      {QStringLiteral("text.bubble"), QStringLiteral("message-text")},
      {QStringLiteral("folder.fill"), QStringLiteral("folder")},
      {QStringLiteral("folder.badge.gearshape"), QStringLiteral("folder")},
      {QStringLiteral("link.badge.plus"), QStringLiteral("link")},
      {QStringLiteral("desktopcomputer"), QStringLiteral("presentation")},
      {QStringLiteral("person.text.rectangle"), QStringLiteral("users")},
      {QStringLiteral("arrow.up.right"), QStringLiteral("arrow-up-right")},
      // Chat activity, cards and changed files.
      {QStringLiteral("checkmark.circle"), QStringLiteral("circle-check")},
      {QStringLiteral("stop.circle"), QStringLiteral("circle-stop")},
      {QStringLiteral("checkmark.shield"), QStringLiteral("shield-check")},
      {QStringLiteral("shield.lefthalf.filled"), QStringLiteral("shield-half")},
      {QStringLiteral("checklist"), QStringLiteral("list-checks")},
      {QStringLiteral("arrow.clockwise.circle.fill"), QStringLiteral("rotate-cw")},
      {QStringLiteral("xmark.circle.fill"), QStringLiteral("circle-x")},
      {QStringLiteral("minus.circle.fill"), QStringLiteral("circle-minus")},
      // The skills views.
      {QStringLiteral("puzzlepiece"), QStringLiteral("puzzle")},
      {QStringLiteral("gear"), QStringLiteral("settings")},
      {QStringLiteral("bubble.left.and.sparkles"), QStringLiteral("message-circle")},
      {QStringLiteral("doc.badge.gearshape"), QStringLiteral("file-code")},
      {QStringLiteral("terminal"), QStringLiteral("terminal")},
      {QStringLiteral("curlybraces"), QStringLiteral("braces")},
      {QStringLiteral("info.circle"), QStringLiteral("info")},
      {QStringLiteral("minus.circle"), QStringLiteral("circle-minus")},
      {QStringLiteral("plus.circle"), QStringLiteral("circle-plus")},
      {QStringLiteral("plus.circle.fill"), QStringLiteral("circle-plus")},
      {QStringLiteral("clock.badge.xmark"), QStringLiteral("clock-alert")},
      {QStringLiteral("arrow.uturn.backward"), QStringLiteral("undo-2")},
      {QStringLiteral("photo.badge.exclamationmark"), QStringLiteral("image-off")},
      {QStringLiteral("tablecells"), QStringLiteral("sheet")},
      {QStringLiteral("rectangle.on.rectangle"), QStringLiteral("presentation")},
      // Message rows: sent files, the footer, the lightbox and the small chat window. A filled
      // symbol is its outline here; the colour tells the states apart.
      {QStringLiteral("doc.plaintext"), QStringLiteral("file-text")},
      {QStringLiteral("doc.fill"), QStringLiteral("file")},
      {QStringLiteral("doc.zipper"), QStringLiteral("file-archive")},
      {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("file-code")},
      {QStringLiteral("arrow.up.forward.square"), QStringLiteral("square-arrow-out-up-right")},
      {QStringLiteral("arrow.up.right.square"), QStringLiteral("square-arrow-out-up-right")},
      {QStringLiteral("books.vertical"), QStringLiteral("library")},
      {QStringLiteral("exclamationmark.triangle"), QStringLiteral("triangle-alert")},
      {QStringLiteral("play.circle"), QStringLiteral("circle-play")},
      {QStringLiteral("hand.thumbsup"), QStringLiteral("thumbs-up")},
      {QStringLiteral("hand.thumbsup.fill"), QStringLiteral("thumbs-up")},
      {QStringLiteral("hand.thumbsdown"), QStringLiteral("thumbs-down")},
      {QStringLiteral("hand.thumbsdown.fill"), QStringLiteral("thumbs-down")},
      {QStringLiteral("pencil"), QStringLiteral("pencil")},
      {QStringLiteral("doc.on.doc.fill"), QStringLiteral("copy-plus")},
      {QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("images")},
      {QStringLiteral("square.and.arrow.down"), QStringLiteral("download")},
      {QStringLiteral("arrow.up.circle.fill"), QStringLiteral("circle-arrow-up")},
      {QStringLiteral("stop.circle.fill"), QStringLiteral("circle-stop")},
      {QStringLiteral("bubble.left"), QStringLiteral("message-circle")},
      // The travel assistant's page, its suggestion cards and its replies.
      {QStringLiteral("suitcase"), QStringLiteral("luggage")},
      {QStringLiteral("airplane"), QStringLiteral("plane")},
      {QStringLiteral("airplane.circle.fill"), QStringLiteral("plane")},
      {QStringLiteral("airplane.departure"), QStringLiteral("plane-takeoff")},
      {QStringLiteral("train.side.front.car"), QStringLiteral("train-front")},
      {QStringLiteral("bed.double"), QStringLiteral("bed-double")},
      {QStringLiteral("square.and.pencil"), QStringLiteral("square-pen")},
      // Access keys: the sign-in notice and the red banners.
      {QStringLiteral("person.crop.circle.badge.exclamationmark"), QStringLiteral("circle-alert")},
      {QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("circle-alert")},
      // The skill centre's built-in capabilities and the skill status panel.
      {QStringLiteral("puzzlepiece.extension"), QStringLiteral("puzzle")},
      {QStringLiteral("tray"), QStringLiteral("inbox")},
      {QStringLiteral("safari.fill"), QStringLiteral("compass")},
      {QStringLiteral("cpu"), QStringLiteral("cpu")},
      {QStringLiteral("magnifyingglass.circle"), QStringLiteral("search")},
      {QStringLiteral("record.circle"), QStringLiteral("circle-dot")},
      {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("repeat-2")},
      {QStringLiteral("arrow.down.circle"), QStringLiteral("circle-arrow-down")},
      // The login window's pill of a ready update.
      {QStringLiteral("arrow.down.circle.fill"), QStringLiteral("circle-arrow-down")},
      {QStringLiteral("person.circle"), QStringLiteral("circle-user")},
      {QStringLiteral("cloud"), QStringLiteral("cloud")},
      {QStringLiteral("storefront"), QStringLiteral("store")},
      {QStringLiteral("server.rack"), QStringLiteral("server")},
      {QStringLiteral("camera"), QStringLiteral("camera")},
      {QStringLiteral("computermouse"), QStringLiteral("mouse")},
      // The garment pattern page: its empty preview and zoom bar.
      {QStringLiteral("scissors"), QStringLiteral("scissors")},
      {QStringLiteral("minus.magnifyingglass"), QStringLiteral("zoom-out")},
      {QStringLiteral("plus.magnifyingglass"), QStringLiteral("zoom-in")},
      {QStringLiteral("arrow.up.left.and.down.right.magnifyingglass"), QStringLiteral("search")},
      {QStringLiteral("square.grid.2x2"), QStringLiteral("layout-grid")},
      {QStringLiteral("flame.fill"), QStringLiteral("flame")},
      {QStringLiteral("lock.fill"), QStringLiteral("lock")},
      {QStringLiteral("arrow.down.doc"), QStringLiteral("download")},
      {QStringLiteral("arrow.down.doc.fill"), QStringLiteral("download")},
      {QStringLiteral("quote.opening"), QStringLiteral("message-text")},
      {QStringLiteral("wifi.slash"), QStringLiteral("cloud")},
  };
  return table;
}

// The SVG text drawn in `color` with lines `lineWidth` wide; empty for an unknown name.
QByteArray tintedSvg(const QString& symbolName, const QColor& color, qreal lineWidth) {
  static QHash<QString, QByteArray> sources;
  const QString file = Icons::fileName(symbolName);
  if (file.isEmpty()) return {};
  auto source = sources.find(file);
  if (source == sources.end()) {
    initIconResources();
    QFile svg(file);
    source = sources.insert(file, svg.open(QIODevice::ReadOnly) ? svg.readAll() : QByteArray());
  }
  QByteArray text = *source;
  text.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
  text.replace("stroke-width=\"2\"",
               "stroke-width=\"" + QByteArray::number(lineWidth, 'g', 4) + "\"");
  return text;
}

}  // namespace

QString Icons::fileName(const QString& symbolName) {
  const auto file = symbolTable().constFind(symbolName);
  if (file == symbolTable().constEnd()) return {};
  return QStringLiteral(":/icons/") + *file + QStringLiteral(".svg");
}

QStringList Icons::symbolNames() {
  return symbolTable().keys();
}

QPixmap Icons::pixmap(const QString& symbolName, const QColor& color, int size,
                      qreal devicePixelRatio, qreal lineWidth) {
  const QString key = QStringLiteral("velto-icon|%1|%2|%3|%4|%5")
                          .arg(symbolName, color.name(QColor::HexArgb))
                          .arg(size)
                          .arg(devicePixelRatio)
                          .arg(lineWidth);
  QPixmap cached;
  if (QPixmapCache::find(key, &cached)) return cached;

  const QByteArray svg = tintedSvg(symbolName, color, lineWidth);
  if (svg.isEmpty() || size <= 0) return {};
  QSvgRenderer renderer(svg);
  const int side = qCeil(size * devicePixelRatio);
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    // The alpha applies to the drawing as a whole, so crossing lines do not darken.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(pixmap.rect(), QColor(0, 0, 0, color.alpha()));
  }
  pixmap.setDevicePixelRatio(devicePixelRatio);
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

void Icons::paintAppIcon(QPainter& painter, const QRectF& tile) {
  // The artwork's tile spans 224 of its 256 units, centred.
  static QSvgRenderer* const renderer = [] {
    initIconResources();
    return new QSvgRenderer(QStringLiteral(":/app-icon.svg"));
  }();
  const qreal margin = tile.width() * 16 / 224;
  renderer->render(&painter, tile.adjusted(-margin, -margin, margin, margin));
}

QIcon Icons::icon(const QString& symbolName, const QColor& color, int size) {
  QIcon icon;
  for (qreal ratio : {1.0, 2.0}) {
    const QPixmap drawn = pixmap(symbolName, color, size, ratio);
    if (drawn.isNull()) return {};
    icon.addPixmap(drawn);
  }
  return icon;
}

bool Icons::paint(QPainter& painter, const QString& symbolName, const QRectF& rect,
                  const QColor& color, qreal lineWidth) {
  if (fileName(symbolName).isEmpty()) return false;
  // The scale the drawing reaches the pixels at: the target's pixel ratio, and any scaling the
  // painter applies. A widget painter names the widget as its device even when it paints
  // into a bitmap of another ratio, so the ratio is read from the transform.
  const QTransform toDevice = painter.deviceTransform();
  const qreal ratio = std::max(std::hypot(toDevice.m11(), toDevice.m12()), 1.0);
  const int side = qCeil(qMax(rect.width(), rect.height()));
  const QPixmap drawn = pixmap(symbolName, color, side, ratio, lineWidth);
  painter.drawPixmap(QRectF(rect.center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side)),
                     drawn, QRectF(drawn.rect()));
  return true;
}
