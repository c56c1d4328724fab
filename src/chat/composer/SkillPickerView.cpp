#include "chat/composer/SkillPickerView.h"

#include "chat/composer/ComposerSkills.h"
#include "ui/KitLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

SkillPickerView::SkillPickerView(ComposerSkills& skills, QWidget* parent)
    : QWidget(parent), skills_(skills) {
  setFixedSize(sheetWidth, sheetHeight);
  auto* column = kitColumn(this, {}, 0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 14, 16, 10);
  auto* title = new QLabel(QStringLiteral("引用技能"), this);
  QFont titleFont = title->font();
  titleFont.setBold(true);
  title->setFont(titleFont);
  auto* close = new QPushButton(QStringLiteral("关闭"), this);
  close->setObjectName(QStringLiteral("skillPickerClose"));
  close->setFlat(true);
  header->addWidget(title);
  header->addStretch();
  header->addWidget(close);
  column->addLayout(header);

  search_ = new QLineEdit(this);
  search_->setPlaceholderText(QStringLiteral("搜索技能"));
  search_->setText(skills_.pickerSearch());
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(16, 0, 16, 10);
  searchRow->addWidget(search_);
  column->addLayout(searchRow);

  loading_ = new QProgressBar(this);
  loading_->setRange(0, 0);
  loading_->setMinimumHeight(200);
  loading_->setTextVisible(false);
  list_ = new QListWidget(this);
  list_->setFrameShape(QFrame::NoFrame);
  empty_ = new QLabel(QStringLiteral("暂无可用技能"), this);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setMinimumHeight(200);
  // The list keeps the header's side margins: drawn to the window's edge its rows read as cut.
  auto* body = kitColumn(nullptr, {listMargin, 0, listMargin, listMargin}, 0);
  body->addWidget(loading_);
  body->addWidget(list_, 1);
  body->addWidget(empty_, 1);
  column->addLayout(body, 1);

  connect(close, &QPushButton::clicked, &skills_, &ComposerSkills::closePicker);
  connect(search_, &QLineEdit::textEdited, &skills_, &ComposerSkills::setPickerSearch);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const int row = list_->row(item);
    if (row >= 0 && row < skills_.pickerItems().size())
      skills_.pickPickerSkill(skills_.pickerItems().at(row));
  });
  connect(&skills_, &ComposerSkills::pickerChanged, this, &SkillPickerView::refresh);
  refresh();
}

void SkillPickerView::refresh() {
  const bool loading = skills_.pickerLoading();
  const auto& items = skills_.pickerItems();
  list_->clear();
  for (const SceneHallItem& card : items) {
    const QString text =
        card.desc.isEmpty() ? card.name : card.name + QLatin1Char('\n') + card.desc;
    auto* row = new QListWidgetItem(text, list_);
    row->setData(Qt::UserRole, card.id);
    row->setSizeHint(QSize(0, card.desc.isEmpty() ? 36 : 52));
  }
  loading_->setVisible(loading);
  list_->setVisible(!loading && !items.isEmpty());
  empty_->setVisible(!loading && items.isEmpty());
}
