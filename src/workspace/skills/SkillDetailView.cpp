#include "workspace/skills/SkillDetailView.h"

#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/SpinnerView.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"
#include "workspace/skills/SkillCentreParts.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>
#include <QVBoxLayout>

using SkillCentreParts::ControlBlock;
using SkillCentreParts::Tone;

namespace {

QWidget* groupBox(ThemeManager& theme, const QString& title, QWidget* content) {
  auto* box = new ControlBlock(theme, 8);
  auto* column = kitColumn(box, {12, 10, 12, 10}, 6);
  column->addWidget(
      SkillCentreParts::label(title, appFont(12, QFont::Medium), Tone::primary, theme));
  column->addWidget(content);
  return box;
}

QWidget* infoRow(ThemeManager& theme, const QString& symbol, const QString& name,
                 const QString& value, const QString& objectName) {
  auto* row = new QWidget;
  auto* line = kitRow(row, {0, 2, 0, 2}, 6);
  line->addWidget(new SkillCentreParts::SymbolTile(
      theme, symbol, 14, 0, 12, SkillCentreParts::SymbolTile::Fill::none, Tone::primary));
  line->addWidget(SkillCentreParts::label(name, appFont(11), Tone::primary, theme));
  line->addStretch(1);
  QLabel* shown = SkillCentreParts::label(value, appFont(11), Tone::secondary, theme);
  shown->setObjectName(objectName);
  line->addWidget(shown);
  return row;
}

}  // namespace

SkillDetailView::SkillDetailView(ThemeManager& theme, SkillCatalogItem skill, bool isInstalled,
                                 bool isInstalling, std::function<void()> onInstall,
                                 std::function<void()> onUninstall, QWidget* parent)
    : QScrollArea(parent), skill_(std::move(skill)) {
  setObjectName(QStringLiteral("SkillDetailView"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWindowTitle(skill_.name);

  auto* content = new QWidget;
  auto* column = kitColumn(content, {16, 16, 16, 16}, 20);

  // The header card: icon tile, the text column, and the action column.
  auto* header = new ControlBlock(theme, 12);
  auto* headerRow = kitRow(header, {14, 14, 14, 14}, 16);
  headerRow->addWidget(
      new SkillCentreParts::SymbolTile(theme, skill_.icon, 64, 14, 28,
                                       SkillCentreParts::SymbolTile::Fill::quaternary),
      0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  QLabel* name =
      SkillCentreParts::label(skill_.name, appFont(17, QFont::Bold), Tone::primary, theme);
  name->setObjectName(QStringLiteral("detailName"));
  name->setWordWrap(true);
  texts->addWidget(name);
  auto* byline = new QHBoxLayout;
  byline->setSpacing(8);
  byline->addWidget(new SkillCentreParts::SymbolTile(theme, QStringLiteral("person.circle"), 14, 0,
                                                     13, SkillCentreParts::SymbolTile::Fill::none));
  QLabel* author = SkillCentreParts::label(skill_.author, appFont(12), Tone::secondary, theme);
  author->setObjectName(QStringLiteral("detailAuthor"));
  byline->addWidget(author);
  byline->addWidget(
      SkillCentreParts::label(QStringLiteral("·"), appFont(12), Tone::secondary, theme));
  QLabel* version = SkillCentreParts::label(QStringLiteral("v") + skill_.version, appFont(12),
                                            Tone::secondary, theme);
  version->setObjectName(QStringLiteral("detailVersion"));
  byline->addWidget(version);
  byline->addStretch(1);
  texts->addLayout(byline);
  auto* chips = new QHBoxLayout;
  chips->setSpacing(6);
  // The category chip stands even when the category is empty.
  auto* category = new SkillCentreParts::TextChip(theme, skill_.category,
                                                  SkillCentreParts::TextChip::Fill::quaternary, 6,
                                                  QMargins(8, 3, 8, 3));
  category->setObjectName(QStringLiteral("categoryChip"));
  chips->addWidget(category);
  for (const QString& tag : skill_.tags) {
    auto* chip = new SkillCentreParts::TextChip(
        theme, tag, SkillCentreParts::TextChip::Fill::control, 6, QMargins(8, 3, 8, 3));
    chip->setObjectName(QStringLiteral("tagChip"));
    chips->addWidget(chip);
  }
  chips->addStretch(1);
  texts->addLayout(chips);
  headerRow->addLayout(texts, 1);

  auto* action = new QVBoxLayout;
  action->setSpacing(8);
  action->setAlignment(Qt::AlignCenter);
  if (isInstalling) {
    auto* spinner = new SpinnerView(20, theme.currentTheme().secondaryLabel);
    spinner->setObjectName(QStringLiteral("installSpinner"));
    action->addWidget(spinner, 0, Qt::AlignHCenter);
  } else if (isInstalled) {
    auto* installedRow = new QHBoxLayout;
    installedRow->setSpacing(4);
    installedRow->addWidget(
        new SkillCentreParts::SymbolTile(theme, QStringLiteral("checkmark.circle.fill"), 14, 0, 13,
                                         SkillCentreParts::SymbolTile::Fill::none, Tone::green));
    QLabel* installed =
        SkillCentreParts::label(QStringLiteral("已安装"), appFont(11), Tone::primary, theme);
    installed->setObjectName(QStringLiteral("installedMark"));
    installedRow->addWidget(installed);
    action->addLayout(installedRow);
    auto* uninstall = new KitButton(QStringLiteral("卸载"), KitButton::Kind::destructive);
    uninstall->setObjectName(QStringLiteral("uninstallButton"));
    uninstall->setButtonSize(KitButton::Size::small);
    connect(uninstall, &KitButton::clicked, this, [onUninstall] {
      if (onUninstall) onUninstall();
    });
    action->addWidget(uninstall, 0, Qt::AlignHCenter);
  } else {
    auto* install = new KitButton(QStringLiteral("安装"), KitButton::Kind::primary);
    install->setObjectName(QStringLiteral("installButton"));
    install->setSymbol(QStringLiteral("arrow.down.circle"));
    connect(install, &KitButton::clicked, this, [onInstall] {
      if (onInstall) onInstall();
    });
    action->addWidget(install, 0, Qt::AlignHCenter);
  }
  if (skill_.packageSize >= 1) {
    QLabel* size = SkillCentreParts::label(formatSize(skill_.packageSize), appFont(10),
                                           Tone::secondary, theme);
    size->setObjectName(QStringLiteral("packageSize"));
    action->addWidget(size, 0, Qt::AlignHCenter);
  }
  headerRow->addLayout(action);
  column->addWidget(header);

  QLabel* description =
      SkillCentreParts::label(skill_.description, appFont(13), Tone::primary, theme);
  description->setObjectName(QStringLiteral("detailDescription"));
  description->setWordWrap(true);
  description->setContentsMargins(0, 4, 0, 4);
  description->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(groupBox(theme, QStringLiteral("描述"), description));

  // The version box stands only with an update time, whatever the minimum version says.
  if (!skill_.updatedAt.isEmpty()) {
    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("versionInfo"));
    auto* lines = kitColumn(rows, {}, 4);
    lines->addWidget(infoRow(theme, QStringLiteral("cpu"), QStringLiteral("最低 Agent 版本"),
                             skill_.minAgentVersion, QStringLiteral("minAgentVersion")));
    lines->addWidget(SkillCentreParts::divider(theme));
    lines->addWidget(infoRow(theme, QStringLiteral("clock"), QStringLiteral("更新时间"),
                             formatDate(skill_.updatedAt), QStringLiteral("updatedAt")));
    column->addWidget(groupBox(theme, QStringLiteral("版本信息"), rows));
  }
  column->addStretch(1);
  setWidget(content);
  SkillCentreParts::followTheme(content, theme);
}

QString SkillDetailView::formatSize(qint64 bytes) {
  if (bytes <= 1023) return QString::number(bytes) + QStringLiteral(" B");
  if (bytes <= 1'048'575) return QString::asprintf("%.1f KB", double(bytes) / 1024.0);
  return QString::asprintf("%.1f MB", double(bytes) / 1024.0 / 1024.0);
}

QString SkillDetailView::formatDate(const QString& updatedAt) {
  // Exactly date and time of day, no zone and no fraction: anything else is shown as stored.
  QDateTime parsed = QDateTime::fromString(updatedAt, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
  if (!parsed.isValid()) return updatedAt;
  parsed.setTimeZone(QTimeZone::utc());
  const QDate local = parsed.toLocalTime().date();
  return QLocale(QLocale::Chinese, QLocale::China).toString(local, QStringLiteral("yyyy年M月d日"));
}
