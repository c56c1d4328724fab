#include "features/accesskeys/CliScopePicker.h"

#include "features/accesskeys/CliKeyViewKit.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/KitLayoutClear.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A preset chip: its title on a tint of the primary colour, stronger while it is the match.
class PresetChip : public CliTintBox {
 public:
  PresetChip(const CliKeyScopePreset& preset, bool active, const Theme& theme, QWidget* parent)
      : CliTintBox(parent) {
    setObjectName(QStringLiteral("preset:") + preset.id);
    setLook(withOpacity(theme.primary, active ? 0.16 : 0.05), QColor(), 6);
    setToolTip(preset.detail);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 5, 10, 5);
    layout->addWidget(kitLabel(
        preset.title, kitFont(KitTextStyle::subheadline, active ? QFont::DemiBold : QFont::Normal),
        active ? theme.primary : theme.text, this));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  }
  std::function<void()> onClick;

 protected:
  void mouseReleaseEvent(QMouseEvent*) override {
    if (onClick) onClick();
  }
};

}  // namespace

CliScopePicker::CliScopePicker(ThemeManager& theme, CliKeyCatalogue catalogue, CliScopeSet selected,
                               QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      catalogue_(std::move(catalogue)),
      selected_(std::move(selected)),
      layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  rebuild();
  connect(&theme_, &ThemeManager::themeChanged, this, &CliScopePicker::rebuild);
}

void CliScopePicker::setCatalogue(const CliKeyCatalogue& catalogue) {
  if (catalogue_ == catalogue) return;
  catalogue_ = catalogue;
  rebuild();
}

bool CliScopePicker::isExpanded() const {
  if (expanded_) return *expanded_;
  if (catalogue_.presets.isEmpty()) return true;
  return !catalogue_.matching(selected_).has_value();
}

void CliScopePicker::toggleExpanded() {
  expanded_ = !isExpanded();
  rebuild();
}

void CliScopePicker::selectPreset(const CliKeyScopePreset& preset) {
  setSelected(CliScopeSet(preset.scopes.begin(), preset.scopes.end()));
}

void CliScopePicker::toggleCell(const QString& id) {
  setSelected(catalogue_.toggle(id, selected_));
}

void CliScopePicker::toggleRow(const QString& id) {
  CliScopeSet next = selected_;
  if (next.contains(id))
    next.remove(id);
  else
    next.insert(id);
  setSelected(next);
}

void CliScopePicker::setSelected(const CliScopeSet& selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  rebuild();
  Q_EMIT selectionChanged();
}

QWidget* CliScopePicker::buildGrid(QWidget* parent) {
  const Theme& theme = theme_.currentTheme();
  const SystemColors& system = CliKeyViewKit::systemColors(theme_);
  const CliKeyScopeGrid& grid = *catalogue_.grid;
  auto* view = new QWidget(parent);
  view->setObjectName(QStringLiteral("scopeGrid"));
  auto* layout = new QGridLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setHorizontalSpacing(6);
  layout->setVerticalSpacing(4);
  layout->setColumnMinimumWidth(0, 64);
  for (int c = 0; c < grid.columns.size(); ++c) {
    QLabel* header =
        kitLabel(grid.columns.at(c).title, kitFont(KitTextStyle::footnote, QFont::Medium),
                 theme.textSecondary, view);
    header->setContentsMargins(10, 0, 0, 0);
    layout->addWidget(header, 0, c + 1);
    layout->setColumnStretch(c + 1, 1);
  }
  for (int r = 0; r < grid.rows.size(); ++r) {
    const CliKeyScopeGrid::Row& row = grid.rows.at(r);
    QLabel* title =
        kitLabel(row.title, kitFont(KitTextStyle::callout, QFont::Medium), theme.text, view);
    title->setFixedWidth(64);
    title->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(title, r + 1, 0, Qt::AlignTop);
    for (int c = 0; c < grid.columns.size(); ++c) {
      const QString& key = grid.columns.at(c).key;
      const std::optional<QString> id = key == QStringLiteral("read")    ? row.read
                                        : key == QStringLiteral("write") ? row.write
                                                                         : std::nullopt;
      if (!id) {
        QLabel* dash = kitLabel(QStringLiteral("—"), kitFont(KitTextStyle::callout),
                                withAlphaScaled(theme.textSecondary, 0.6), view);
        dash->setContentsMargins(10, 8, 10, 8);
        layout->addWidget(dash, r + 1, c + 1, Qt::AlignTop);
        continue;
      }
      const CliKeyScope scope = catalogue_.lookup(*id);
      auto* cell =
          new CliScopeToggle(CliScopeToggle::Form::gridCell, scope, catalogue_.tagOf(*id),
                             selected_.contains(scope.id),
                             CliKeyViewKit::riskColor(scope.risk, theme, system), theme, view);
      cell->setObjectName(QStringLiteral("cell:") + *id);
      connect(cell, &QAbstractButton::clicked, this, [this, id = *id] { toggleCell(id); });
      layout->addWidget(cell, r + 1, c + 1);
    }
  }
  return view;
}

void CliScopePicker::rebuild() {
  const Theme& theme = theme_.currentTheme();
  const SystemColors& system = CliKeyViewKit::systemColors(theme_);
  if (content_) kitRetire(content_);
  content_ = new QWidget(this);
  auto* column = kitColumn(content_, {}, 8);

  const std::optional<CliKeyScopePreset> match = catalogue_.matching(selected_);
  auto* header = new QHBoxLayout();
  header->setSpacing(6);
  header->addWidget(kitLabel(QStringLiteral("权限"), kitFont(KitTextStyle::callout, QFont::Medium),
                             theme.text, content_));
  if (!catalogue_.presets.isEmpty() && !match) {
    QLabel* custom = kitLabel(QStringLiteral("自定义"), kitFont(KitTextStyle::footnote),
                              theme.textSecondary, content_);
    custom->setObjectName(QStringLiteral("custom"));
    header->addWidget(custom);
  }
  header->addStretch();
  column->addLayout(header);

  if (!catalogue_.presets.isEmpty()) {
    auto* chips = new QHBoxLayout();
    chips->setSpacing(6);
    for (const CliKeyScopePreset& preset : catalogue_.presets) {
      auto* chip = new PresetChip(preset, match && match->id == preset.id, theme, content_);
      chip->onClick = [this, preset] { selectPreset(preset); };
      chips->addWidget(chip);
    }
    chips->addStretch();
    column->addLayout(chips);
    if (match) {
      QLabel* detail = kitLabel(match->detail, kitFont(KitTextStyle::footnote), theme.textSecondary,
                                content_, true);
      detail->setObjectName(QStringLiteral("presetDetail"));
      column->addWidget(detail);
      if (match->warn) {
        auto* box = new CliTintBox(content_);
        box->setObjectName(QStringLiteral("presetWarning"));
        box->setLook(withOpacity(system.orange, 0.10), QColor(), 6);
        auto* inside = new QVBoxLayout(box);
        inside->setContentsMargins(8, 8, 8, 8);
        inside->addWidget(
            CliKeyViewKit::warningLine(*match->warn, system.orange, theme.text, 11, box));
        column->addWidget(box);
      }
    }
    const bool shown = isExpanded();
    auto* disclosure = new QPushButton(content_);
    disclosure->setObjectName(QStringLiteral("disclosure"));
    disclosure->setFlat(true);
    disclosure->setCursor(Qt::PointingHandCursor);
    disclosure->setFont(appFont(11));
    disclosure->setIcon(
        Icons::icon(shown ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                    theme.primary, 9));
    disclosure->setText(shown ? QStringLiteral("收起明细")
                              : QStringLiteral("逐项调整（") +
                                    QString::number(catalogue_.scopes.size()) +
                                    QStringLiteral(" 项）"));
    kitSetTextColour(disclosure, theme.primary);
    connect(disclosure, &QPushButton::clicked, this, &CliScopePicker::toggleExpanded);
    auto* line = new QHBoxLayout();
    line->addWidget(disclosure);
    line->addStretch();
    column->addLayout(line);
  }

  if (isExpanded()) {
    auto* details = new QWidget(content_);
    details->setObjectName(QStringLiteral("details"));
    auto* list = kitColumn(details, {}, 6);
    if (catalogue_.grid) list->addWidget(buildGrid(details));
    for (const CliKeyScope& scope : catalogue_.outsideGrid()) {
      auto* row =
          new CliScopeToggle(CliScopeToggle::Form::checkRow, scope, catalogue_.tagOf(scope.id),
                             selected_.contains(scope.id),
                             CliKeyViewKit::riskColor(scope.risk, theme, system), theme, details);
      row->setObjectName(QStringLiteral("row:") + scope.id);
      connect(row, &QAbstractButton::clicked, this, [this, id = scope.id] { toggleRow(id); });
      list->addWidget(row);
    }
    column->addWidget(details);
  }
  if (catalogue_.isFallback) {
    QLabel* notice = kitLabel(QStringLiteral("权限列表可能不是最新的，刷新一下再看看。"),
                              kitFont(KitTextStyle::footnote), theme.textSecondary, content_, true);
    notice->setObjectName(QStringLiteral("fallbackNotice"));
    column->addWidget(notice);
  }
  layout_->addWidget(content_);
}
