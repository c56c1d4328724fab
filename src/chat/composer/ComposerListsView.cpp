#include "chat/composer/ComposerListsView.h"

#include "chat/composer/ComposerMentions.h"
#include "chat/composer/ComposerRefChip.h"
#include "chat/composer/ComposerSkills.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

ComposerListsView::ComposerListsView(ComposerSkills& skills, ComposerMentions& mentions,
                                     QWidget* parent)
    : ComposerPopupFrame(parent), skills_(skills), mentions_(mentions) {
  auto* column = kitColumn(this, {}, 0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(12, 8, 12, 6);
  title_ = new QLabel(this);
  auto* hint = new QLabel(QStringLiteral("↑↓ 选择   ↩ 确认   Esc 关闭"), this);
  header->addWidget(title_);
  header->addStretch();
  header->addWidget(hint);
  column->addLayout(header);
  column->addWidget(composerListDivider(this));
  rows_ = new QListWidget(this);
  rows_->setFrameShape(QFrame::NoFrame);
  rows_->setFocusPolicy(Qt::NoFocus);
  rows_->setIconSize(QSize(iconSize, iconSize));
  applyRowColours();
  rows_->viewport()->setAutoFillBackground(false);
  note_ = new QLabel(this);
  note_->setContentsMargins(12, 10, 12, 10);
  // Rows sit off the card's edges.
  auto* rowsBox = new QVBoxLayout;
  rowsBox->setContentsMargins(2 * rowInset, rowInset, 2 * rowInset, rowInset);
  rowsBox->addWidget(rows_);
  column->addLayout(rowsBox);
  column->addWidget(note_);

  connect(rows_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const int row = rows_->row(item);
    if (skills_.slashActive()) {
      if (row >= 0 && row < skills_.slashSkills().size())
        skills_.pickSlashSkill(skills_.slashSkills().at(row));
    } else if (row >= 0 && row < mentions_.files().size()) {
      const MentionFileSuggestion chosen = mentions_.files().at(row);
      mentions_.confirm(chosen.name, chosen.path);
    }
  });
  connect(&skills_, &ComposerSkills::slashChanged, this, &ComposerListsView::refresh);
  connect(&mentions_, &ComposerMentions::changed, this, &ComposerListsView::refresh);
  refresh();
}

void ComposerListsView::applyRowColours() {
  // The card shows through; the highlighted row is the selection colour at 10 %. The colours
  // come from this view's palette each time, so a theme change reaches the rows too.
  QPalette rowColours = palette();
  rowColours.setColor(QPalette::Base, Qt::transparent);
  QColor highlight = rowColours.color(QPalette::Highlight);
  highlight.setAlphaF(0.10);
  rowColours.setColor(QPalette::Highlight, highlight);
  rowColours.setColor(QPalette::HighlightedText, rowColours.color(QPalette::Text));
  rows_->setPalette(rowColours);
}

void ComposerListsView::changeEvent(QEvent* event) {
  ComposerPopupFrame::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && rows_) applyRowColours();
}

void ComposerListsView::refresh() {
  rows_->clear();
  int selected = -1;
  if (skills_.slashActive()) {
    title_->setText(QStringLiteral("使用技能"));
    for (const SceneHallItem& card : skills_.slashSkills()) {
      QString text = card.locked ? QStringLiteral("🔒 ") + card.name : card.name;
      // The description on a line of its own, so name and description do not run together.
      if (!card.desc.isEmpty()) text += u'\n' + card.desc;
      auto* row = new QListWidgetItem(icon(QStringLiteral("wand.and.stars")), text, rows_);
      row->setSizeHint(QSize(0, card.desc.isEmpty() ? singleRowHeight : doubleRowHeight));
    }
    selected = skills_.slashSelectedIndex();
    note_->setText(skills_.slashLoading() ? QStringLiteral("正在加载技能…")
                                          : QStringLiteral("没有匹配的技能"));
    note_->setVisible(skills_.slashSkills().isEmpty());
    setVisible(true);
  } else if (mentions_.active() && !mentions_.files().isEmpty()) {
    title_->setText(QStringLiteral("引用文件"));
    for (const MentionFileSuggestion& file : mentions_.files()) {
      auto* row = new QListWidgetItem(icon(QStringLiteral("doc")),
                                      file.relativePath == file.name
                                          ? file.name
                                          : file.name + QStringLiteral("  ") + file.relativePath,
                                      rows_);
      row->setSizeHint(QSize(0, singleRowHeight));
    }
    selected = mentions_.selectedIndex();
    note_->setVisible(false);
    setVisible(true);
  } else {
    setVisible(false);
    return;
  }
  rows_->setVisible(rows_->count() > 0);
  if (selected >= 0 && selected < rows_->count()) rows_->setCurrentRow(selected);
  int height = 4;
  for (int i = 0; i < rows_->count(); ++i) height += rows_->item(i)->sizeHint().height();
  rows_->setFixedHeight(height);
}

QIcon ComposerListsView::icon(const QString& symbol) const {
  return Icons::icon(symbol, palette().color(QPalette::PlaceholderText), iconSize);
}
