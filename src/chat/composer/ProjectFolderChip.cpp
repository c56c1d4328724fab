#include "chat/composer/ProjectFolderChip.h"

#include "ui/ComposerColors.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>

ProjectFolderChip::ProjectFolderChip(ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme) {
  setObjectName(QStringLiteral("ProjectFolderChip"));
  auto* row = kitRow(this, {14, 10, 14, 4}, 6);
  icon_ = new QLabel(this);
  title_ = new QLabel(this);
  dot_ = new QLabel(QStringLiteral("·"), this);
  pathLabel_ = new QLabel(this);
  pathLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(icon_);
  row->addWidget(title_);
  row->addWidget(dot_);
  row->addWidget(pathLabel_, 1);
  connect(&theme_, &ThemeManager::themeChanged, this, &ProjectFolderChip::restyle);
  restyle();
  hide();
}

void ProjectFolderChip::setChip(const std::optional<ComposerChrome::FolderChip>& chip) {
  setVisible(chip.has_value());
  if (!chip) return;
  path_ = chip->path;
  symbol_ = chip->symbol;
  title_->setText(chip->title);
  QFont font = title_->font();
  font.setWeight(chip->inProject ? QFont::DemiBold : QFont::Normal);
  title_->setFont(font);
  setToolTip(chip->path);
  restyle();
  elidePath();
}

void ProjectFolderChip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  elidePath();
}

void ProjectFolderChip::restyle() {
  const Theme& colours = theme_.currentTheme();
  QColor faint = colours.textSecondary;
  faint.setAlphaF(0.4f);
  ComposerColors::setTextColour(title_, colours.text);
  ComposerColors::setTextColour(dot_, faint);
  ComposerColors::setTextColour(pathLabel_, colours.textSecondary);
  if (!symbol_.isEmpty())
    icon_->setPixmap(Icons::pixmap(symbol_, SystemColors::forDarkMode(theme_.isDarkMode()).orange,
                                   12, devicePixelRatioF()));
}

void ProjectFolderChip::elidePath() {
  pathLabel_->setText(
      pathLabel_->fontMetrics().elidedText(path_, Qt::ElideMiddle, qMax(40, pathLabel_->width())));
}
