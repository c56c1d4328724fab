#include "workspace/skills/BuiltinSkillsTab.h"

#include "ui/AppFont.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"
#include "workspace/skills/BuiltinSkillInfo.h"
#include "workspace/skills/SkillCentreParts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QWidget* loadingState(ThemeManager& theme) {
  auto* area = new QWidget;
  area->setObjectName(QStringLiteral("loadingState"));
  auto* column = new QVBoxLayout(area);
  column->addStretch(1);
  column->addWidget(new SpinnerView(20, theme.currentTheme().secondaryLabel), 0, Qt::AlignHCenter);
  QLabel* text = SkillCentreParts::label(QStringLiteral("加载中..."), appFont(13),
                                       SkillCentreParts::Tone::secondary, theme);
  text->setObjectName(QStringLiteral("placeholderText"));
  column->addWidget(text, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return area;
}

}  // namespace

BuiltinSkillsTab::BuiltinSkillsTab(ThemeManager& theme, QList<LoadedSkillInfo> skills,
                                   QWidget* parent)
    : LoadedSkillsTab(theme, std::move(skills),
                      Parts{.empty = [&theme = theme] { return loadingState(theme); },
                            .row = [&theme = theme](const LoadedSkillInfo& skill) {
                              return makeRow(theme, skill);
                            },
                            .detail = [&theme = theme](const LoadedSkillInfo& skill) {
                              return makeDetail(theme, skill);
                            }},
                      parent) {
  setObjectName(QStringLiteral("BuiltinSkillsTab"));
}

QString BuiltinSkillsTab::labelOf(const LoadedSkillInfo& skill) {
  const auto info = BuiltinSkillInfo::find(skill.name);
  return info ? QString::fromUtf8(info->label) : skill.name;
}

QString BuiltinSkillsTab::symbolOf(const LoadedSkillInfo& skill) {
  const auto info = BuiltinSkillInfo::find(skill.name);
  return info ? QString::fromLatin1(info->symbol) : QStringLiteral("puzzlepiece");
}

QString BuiltinSkillsTab::firstLine(const QString& description) {
  const qsizetype end = description.indexOf(QLatin1Char('\n'));
  return end < 0 ? description : description.left(end);
}

QWidget* BuiltinSkillsTab::makeRow(ThemeManager& theme, const LoadedSkillInfo& skill) {
  return SkillCentreParts::loadedSkillRow(theme, symbolOf(skill), labelOf(skill),
                                        firstLine(skill.description), QStringLiteral("内置"));
}

QWidget* BuiltinSkillsTab::makeDetail(ThemeManager& theme, const LoadedSkillInfo& skill) {
  return SkillCentreParts::loadedSkillDetail(theme, symbolOf(skill), labelOf(skill),
                                           QStringLiteral("内置能力 · 不可卸载"),
                                           skill.description);
}
