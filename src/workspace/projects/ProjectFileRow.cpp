#include "workspace/projects/ProjectFileRow.h"

#include "state/AppState.h"
#include "ui/AppFont.h"
#include "ui/FolderPathSheet.h"
#include "ui/Formatting.h"
#include "ui/HoverFade.h"
#include "ui/Icons.h"
#include "ui/KitMenu.h"
#include "ui/ProjectColors.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"
#include "workspace/projects/ProjectViewEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace {

constexpr int kFileRowPadX = 12;
constexpr int kFileRowPadY = 7;

// With a summary on the second line, the size stands after the name.
bool sizeShownOnNameLine(const ProjectFileItem& item) {
  return item.summary && !item.summary->isEmpty() && item.size > 0;
}

}  // namespace

ProjectFileRow::ProjectFileRow(ProjectViewEnvironment& env, ProjectFileItem item, QColor brand,
                               std::function<void()> onSelect, QWidget* parent)
    : QWidget(parent),
      env_(env),
      item_(std::move(item)),
      brand_(brand),
      onSelect_(std::move(onSelect)),
      hover_(HoverFade::following(this, 0)) {
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  setToolTip(toolTipText(item_));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(&env_.state, &AppState::previewFilePathChanged, this, [this] { update(); });
}

ProjectFileRow::Kind ProjectFileRow::kindOf(const QString& rel, bool dark) {
  const QString ext = QFileInfo(rel).suffix().toLower();
  const SystemColors& system = SystemColors::forDarkMode(dark);
  const ProjectColors& project = ProjectColors::forDarkMode(dark);
  const QColor secondary = (dark ? Theme::dark() : Theme::light()).secondaryLabel;
  const auto in = [&](std::initializer_list<const char*> list) {
    for (const char* e : list)
      if (ext == QLatin1String(e)) return true;
    return false;
  };
  if (in({"xlsx", "xls", "xlsm", "csv"})) return {QStringLiteral("tablecells"), system.green};
  if (in({"docx", "doc", "rtf"})) return {QStringLiteral("doc.text"), system.blue};
  if (in({"pptx", "ppt"})) return {QStringLiteral("rectangle.on.rectangle"), system.orange};
  if (in({"pdf"})) return {QStringLiteral("doc.richtext"), system.red};
  if (in({"png", "jpg", "jpeg", "gif", "webp", "heic", "bmp", "tiff"}))
    return {QStringLiteral("photo"), system.purple};
  if (in({"mp4", "mov", "avi", "mkv"})) return {QStringLiteral("film"), project.videoFile};
  if (in({"mp3", "wav", "m4a", "aac", "flac"}))
    return {QStringLiteral("music.note"), project.audioFile};
  if (in({"zip", "rar", "7z", "tar", "gz"}))
    return {QStringLiteral("doc.zipper"), project.archiveFile};
  if (in({"md", "markdown", "txt"})) return {QStringLiteral("doc.plaintext"), secondary};
  return {QStringLiteral("doc"), secondary};
}

QString ProjectFileRow::detailText(const ProjectFileItem& item) {
  if (item.summary && !item.summary->isEmpty()) return *item.summary;
  QStringList parts;
  const qsizetype slash = item.rel.lastIndexOf(QLatin1Char('/'));
  if (slash > 0) parts.append(item.rel.left(slash));
  if (item.size > 0) parts.append(Formatting::byteCount(item.size));
  return parts.join(QStringLiteral(" · "));
}

QString ProjectFileRow::toolTipText(const ProjectFileItem& item) {
  if (item.summary && !item.summary->isEmpty()) return item.rel + QLatin1Char('\n') + *item.summary;
  return item.rel;
}

QString ProjectFileRow::shownName() const {
  const qreal textWidth = width() - (kFileRowPadX + 16 + 9) - kFileRowPadX - 4;
  // The size keeps its room beside the name.
  const qreal sizeWidth =
      sizeShownOnNameLine(item_)
          ? QFontMetricsF(appFont(10)).horizontalAdvance(Formatting::byteCount(item_.size)) + 6
          : 0;
  return QFontMetricsF(appFont(12, QFont::Medium))
      .elidedText(QFileInfo(item_.rel).fileName(), Qt::ElideMiddle, textWidth - sizeWidth);
}

bool ProjectFileRow::isActive() const {
  if (env_.sidePanelContainer) return env_.isActiveFileTab && env_.isActiveFileTab(item_.abs);
  const std::optional<QString> shown = env_.state.previewFilePath();
  return shown && *shown == item_.abs;
}

void ProjectFileRow::select() {
  env_.state.openFilePreview(item_.abs);
  if (onSelect_) onSelect_();
}

void ProjectFileRow::openWithSystem() {
  if (!QFileInfo::exists(item_.abs)) {
    env_.state.showBubble(
        QStringLiteral("文件打不开：已被移动或删除\n") + QFileInfo(item_.rel).fileName(),
        BubbleColor::warning, 3);
    return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(item_.abs));
}

void ProjectFileRow::revealInFileManager() {
  if (env_.revealFile) {
    env_.revealFile(item_.abs);
    return;
  }
  FolderPathSheet::openOrShow(QFileInfo(item_.abs).path(), this);
}

void ProjectFileRow::copyPath() {
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(item_.abs);
}

QSize ProjectFileRow::sizeHint() const {
  const qreal name = QFontMetricsF(appFont(12, QFont::Medium)).height();
  const bool detail = !detailText(item_).isEmpty();
  const qreal second = detail ? 2 + QFontMetricsF(appFont(10)).height() : 0;
  return {380, int(std::ceil(2 * kFileRowPadY + name + second))};
}

void ProjectFileRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool dark = env_.theme.isDarkMode();
  const Theme& colours = env_.theme.currentTheme();
  const QRectF area = QRectF(rect()).adjusted(4, 0, -4, 0);
  const qreal opacity = isActive() ? 0.12 : hover_->isHovering() ? 0.06 : 0;
  if (opacity > 0) {
    QPainterPath path;
    path.addRoundedRect(area, 8, 8);
    painter.fillPath(path, withAlphaScaled(brand_, opacity));
  }
  const Kind kind = kindOf(item_.rel, dark);
  const QFont nameFont = appFont(12, QFont::Medium);
  const QFontMetricsF nameMetrics(nameFont);
  const qreal iconSize = 14;
  const QRectF iconRect(kFileRowPadX + (16 - iconSize) / 2,
                        kFileRowPadY + 1 + (nameMetrics.height() - iconSize) / 2, iconSize,
                        iconSize);
  if (!Icons::paint(painter, kind.symbol, iconRect, kind.color))
    Icons::paint(painter, QStringLiteral("doc"), iconRect, kind.color);

  const qreal textX = kFileRowPadX + 16 + 9;
  const qreal textWidth = width() - textX - kFileRowPadX - 4;
  const bool sizeOnNameLine = sizeShownOnNameLine(item_);
  const QString size = sizeOnNameLine ? Formatting::byteCount(item_.size) : QString();
  const QFont smallFont = appFont(10);
  const QString shownName = this->shownName();
  painter.setFont(nameFont);
  painter.setPen(colours.label);
  const QRectF nameRect(textX, kFileRowPadY, textWidth, nameMetrics.height());
  painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, shownName);
  if (sizeOnNameLine) {
    painter.setFont(smallFont);
    painter.setPen(withAlphaScaled(colours.secondaryLabel, 0.6));
    painter.drawText(
        QRectF(textX + nameMetrics.horizontalAdvance(shownName) + 6, kFileRowPadY,
               QFontMetricsF(smallFont).horizontalAdvance(size) + 6, nameMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, size);
  }
  const QString detail = detailText(item_);
  if (!detail.isEmpty()) {
    painter.setFont(smallFont);
    painter.setPen(withAlphaScaled(colours.secondaryLabel, 0.8));
    const QFontMetricsF metrics(smallFont);
    painter.drawText(
        QRectF(textX, kFileRowPadY + nameMetrics.height() + 2, textWidth, metrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(detail, Qt::ElideRight, textWidth));
  }
}

bool ProjectFileRow::isHovering() const {
  return hover_->isHovering();
}

void ProjectFileRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) select();
}

void ProjectFileRow::contextMenuEvent(QContextMenuEvent*) {
  openMenu();
}

KitMenu* ProjectFileRow::openMenu() {
  auto* menu = new KitMenu(this);
  menu->setObjectName(QStringLiteral("projectFileMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addAction(QStringLiteral("用系统程序打开"), this, &ProjectFileRow::openWithSystem);
  menu->addAction(QStringLiteral("在访达中显示"), this, &ProjectFileRow::revealInFileManager);
  menu->addSeparator();
  menu->addAction(QStringLiteral("复制文件路径"), this, &ProjectFileRow::copyPath);
  menu->popupAt(this);
  return menu;
}
