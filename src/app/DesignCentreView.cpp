#include "app/DesignCentreView.h"

#include "features/scenehall/DesignService.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/KitText.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

DesignCentreView::DesignCentreView(DesignService& design, QWidget* site, ThemeManager& theme,
                                   QWidget* parent)
    : QWidget(parent), design_(design), stallRow_(new QWidget(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* line = kitRow(stallRow_, {16, 6, 16, 6}, 6);
  line->addWidget(
      kitSymbol(QStringLiteral("exclamationmark.triangle"),
                SystemColors::forDarkMode(theme.isDarkMode()).orange, 14, stallRow_, 18),
      0, Qt::AlignTop);
  stallLabel_ = kitLabel(
      QStringLiteral("设计任务 %1 分钟仍未完成，已停止查询进度")
          .arg(std::chrono::duration_cast<std::chrono::minutes>(DesignService::pollDeadline)
                   .count()),
      kitFont(KitTextStyle::callout, QFont::Normal, KitTextScale::roomy), theme,
      [](const Theme& t) { return t.secondaryLabel; }, stallRow_, true);
  line->addWidget(stallLabel_, 1);
  auto* retry = new KitButton(QStringLiteral("重试"), KitButton::Kind::text, stallRow_);
  connect(retry, &QAbstractButton::clicked, &design_, &DesignService::retryStalledTask);
  line->addWidget(retry, 0, Qt::AlignTop);
  column->addWidget(stallRow_);
  site->setParent(this);
  column->addWidget(site, 1);
  connect(&design_, &DesignService::hasStalledTaskChanged, this, &DesignCentreView::refresh);
  refresh();
}

QString DesignCentreView::stallText() const {
  return stallRow_->isVisibleTo(this) ? stallLabel_->text() : QString();
}

void DesignCentreView::refresh() {
  stallRow_->setVisible(design_.hasStalledTask());
}
