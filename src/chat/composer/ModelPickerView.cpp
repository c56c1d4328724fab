#include "chat/composer/ModelPickerView.h"

#include "chat/composer/ComposerModelChoice.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/ModelVendorGroup.h"
#include "chat/sessions/SelectableModel.h"
#include "ui/Icons.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

constexpr int kModelIdRole = Qt::UserRole;
constexpr int kVendorRole = Qt::UserRole + 1;
const QString kCheck = QStringLiteral("  ✓");

// A letter on a 21-point rounded square of the badge's colour.
QIcon badgeIcon(const ComposerChrome::Badge& badge) {
  QPixmap pixmap(42, 42);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath square;
  square.addRoundedRect(QRectF(0, 0, 21, 21), 6, 6);
  painter.fillPath(square, badge.colour);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(11);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(0, 0, 21, 21), Qt::AlignCenter, badge.letter);
  painter.end();
  return QIcon(pixmap);
}

// A picker row as the kit's menus draw theirs: 31 px high inside 6 px of side padding, a
// rounded fill for the current row (theme primary at 10 %) and the hovered or focused one
// (secondary at 10 %), the badge, the text and the check at the trailing edge; no focus frame.
class PickerRowDelegate : public QStyledItemDelegate {
 public:
  PickerRowDelegate(ThemeManager& theme, QObject* parent)
      : QStyledItemDelegate(parent), theme_(theme) {}

  static constexpr int rowHeight = 31;
  static constexpr int sidePadding = 6;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width() + 2 * sidePadding,
            rowHeight + 2};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const Theme& theme = theme_.currentTheme();
    QString text = index.data(Qt::DisplayRole).toString();
    const bool current = text.endsWith(kCheck);
    if (current) text.chop(kCheck.size());
    const QRectF row =
        QRectF(option.rect).adjusted(sidePadding, 1, -sidePadding, -1);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(row, 7, 7);
    if (current)
      painter->fillPath(shape, withOpacity(theme.primary, 0.10));
    else if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected))
      painter->fillPath(shape, withOpacity(theme.textSecondary, 0.10));
    qreal left = row.left() + 9;
    if (const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>(); !icon.isNull()) {
      icon.paint(painter, QRectF(left, row.center().y() - 10.5, 21, 21).toRect());
      left += 21 + 8;
    }
    qreal right = row.right() - 9;
    if (current) {
      Icons::paint(*painter, QStringLiteral("checkmark"),
                   QRectF(right - 12, row.center().y() - 6, 12, 12), theme.primary);
      right -= 12 + 6;
    }
    painter->setFont(option.font);
    painter->setPen(theme.label);
    painter->drawText(QRectF(left, row.top(), right - left, row.height()),
                      Qt::AlignVCenter | Qt::AlignLeft,
                      option.fontMetrics.elidedText(text, Qt::ElideRight, int(right - left)));
    painter->restore();
  }

 private:
  ThemeManager& theme_;
};

// A list as tall as its rows, so nothing blank stands between the last row and what follows.
void fitToRows(QListWidget* rows) {
  int height = 2 * rows->frameWidth();
  for (int row = 0; row < rows->count(); ++row) height += rows->sizeHintForRow(row);
  rows->setFixedHeight(height);
}

QString modelRowText(const SelectableModel& model, bool isCurrent) {
  QString text = model.name;
  if (!model.tag.isEmpty()) text += QStringLiteral("  [") + model.tag + QLatin1Char(']');
  return text + (isCurrent ? kCheck : QString());
}

}  // namespace

ModelPickerView::ModelPickerView(ComposerModelChoice& choice, ConversationService& conversations,
                                 bool agentActive, ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      choice_(choice),
      conversations_(conversations),
      agentActive_(agentActive),
      theme_(theme) {
  auto* columns = new QHBoxLayout(this);
  columns->setContentsMargins(6, 6, 6, 6);
  auto* column = new QVBoxLayout;
  title_ = new QLabel(QStringLiteral("本会话使用的模型"), this);
  QFont titleFont = title_->font();
  titleFont.setWeight(QFont::DemiBold);
  title_->setFont(titleFont);
  title_->setForegroundRole(QPalette::PlaceholderText);
  // With the outer margin of 6 this gives the popover's 12 at the sides and 8 at the top.
  title_->setContentsMargins(6, 2, 6, 3);
  column->addWidget(title_);
  list_ = new QListWidget(this);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  list_->setIconSize({21, 21});
  list_->setMinimumWidth(288);
  thinking_ = new QCheckBox(QStringLiteral("深度思考"), this);
  thinking_->setVisible(!agentActive_);
  column->addWidget(list_);
  column->addWidget(thinking_);
  column->addStretch(1);
  vendorList_ = new QListWidget(this);
  vendorList_->setFrameShape(QFrame::NoFrame);
  vendorList_->setFixedWidth(236);
  vendorList_->hide();
  columns->addLayout(column, 1);
  columns->addWidget(vendorList_, 0, Qt::AlignTop);
  auto* rowLook = new PickerRowDelegate(theme_, this);
  for (QListWidget* rows : {list_, vendorList_}) {
    rows->setItemDelegate(rowLook);
    rows->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rows->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rows->viewport()->setAutoFillBackground(false);
    rows->installEventFilter(this);
  }
  applyRowColours();
  connect(&theme_, &ThemeManager::themeChanged, this,
          &ModelPickerView::applyRowColours);

  // The picker opens with no vendor's list.
  hover_.open();
  connect(list_, &QListWidget::itemEntered, this, [this](QListWidgetItem* item) {
    const QString vendor = item->data(kVendorRole).toString();
    if (!vendor.isEmpty()) hoverVendor(vendor);
  });
  connect(list_, &QListWidget::itemClicked, this, &ModelPickerView::pick);
  connect(vendorList_, &QListWidget::itemClicked, this, &ModelPickerView::pick);
  // The keys move the current row: on a vendor row it opens that vendor's list.
  connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (!item || !list_->hasFocus()) return;
    const QString vendor = item->data(kVendorRole).toString();
    if (!vendor.isEmpty()) hoverVendor(vendor);
  });
  connect(thinking_, &QCheckBox::toggled, this,
          [this](bool on) { choice_.setThinkingAfterPick(on); });
  connect(&choice_, &ComposerModelChoice::changed, this, &ModelPickerView::refresh);
  connect(&conversations_, &ConversationService::modelVendorsChanged, this,
          &ModelPickerView::refresh);
  connect(&conversations_, &ConversationService::selectableModelsChanged, this,
          &ModelPickerView::refresh);
  refresh();
}

void ModelPickerView::pick(QListWidgetItem* item) {
  // A vendor row is no button: a click only does what resting on it does.
  const QString vendor = item->data(kVendorRole).toString();
  if (!vendor.isEmpty()) return hoverVendor(vendor);
  choice_.selectModel(item->data(kModelIdRole).toString());
  Q_EMIT picked();
}

bool ModelPickerView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (watched == list_) {
    QListWidgetItem* item = list_->currentItem();
    const bool onVendor = item && !item->data(kVendorRole).toString().isEmpty();
    if (onVendor && (enter || key == Qt::Key_Right)) {
      hoverVendor(item->data(kVendorRole).toString());
      if (vendorList_->count() == 0) return true;
      vendorList_->setFocus(Qt::TabFocusReason);
      vendorList_->setCurrentRow(0);
      return true;
    }
    if (enter && item) {
      pick(item);
      return true;
    }
  } else if (watched == vendorList_) {
    if (key == Qt::Key_Left) {
      list_->setFocus(Qt::TabFocusReason);
      return true;
    }
    if (enter && vendorList_->currentItem()) {
      pick(vendorList_->currentItem());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ModelPickerView::applyRowColours() {
  // The popover's panel shows through; the current row takes the theme's selection fill and
  // keeps the label colour, as the kit's menus do.
  const Theme& theme = theme_.currentTheme();
  for (QListWidget* rows : {list_, vendorList_}) {
    QPalette colours = rows->palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, theme.label);
    colours.setColor(QPalette::Highlight, theme.selectionFill);
    colours.setColor(QPalette::HighlightedText, theme.label);
    rows->setPalette(colours);
  }
}

void ModelPickerView::hoverVendor(const QString& vendorId) {
  if (hover_.isShown(vendorId)) return;
  hover_.enter(vendorId);
  // Only the side list changes: the rows stay under the pointer that entered them.
  refreshVendorList();
}

void ModelPickerView::refresh() {
  const bool following = choice_.isFollowingDefault();
  const QString current = choice_.currentModelId();
  const QList<SelectableModel>& models = conversations_.selectableModels();
  list_->clear();
  auto* follow = new QListWidgetItem(
      (agentActive_ ? QStringLiteral("跟随默认  专家默认模型") : QStringLiteral("Auto  自动选择")) +
          (following ? kCheck : QString()),
      list_);
  follow->setData(kModelIdRole, QString());
  const QList<ModelVendorGroup>& vendors = conversations_.modelVendors();
  if (!vendors.isEmpty()) {
    for (const ModelVendorGroup& group : vendors) {
      const bool holds = ComposerChrome::vendorHoldsCurrent(group, models, current, following);
      auto* row = new QListWidgetItem(
          badgeIcon(ComposerChrome::vendorBadge(group)),
          group.name + (holds ? QStringLiteral("  ●") : QString()) + QStringLiteral("  ›"), list_);
      row->setData(kVendorRole, group.vendor);
      if (hover_.isShown(group.vendor)) list_->setCurrentItem(row);
    }
  } else {
    for (const SelectableModel& model : models) {
      const bool isCurrent = !following && model.model == current;
      auto* row = new QListWidgetItem(badgeIcon(ComposerChrome::modelBadgeStyle(model.model)),
                                      modelRowText(model, isCurrent), list_);
      row->setData(kModelIdRole, model.model);
      if (isCurrent) list_->setCurrentItem(row);
    }
  }
  fitToRows(list_);
  refreshVendorList();

  const bool enabled = choice_.thinkingSwitchEnabled();
  const QSignalBlocker blocker(thinking_);
  thinking_->setEnabled(enabled);
  thinking_->setChecked(enabled && choice_.currentThinkingSelection());
  thinking_->setText(enabled ? QStringLiteral("深度思考  回答更慢，但推理更深")
                             : QStringLiteral("深度思考  该模型始终深度思考"));
  thinking_->setToolTip(
      enabled ? QStringLiteral("开启后本会话的回答会先推理再作答，更慢但更适合复杂问题")
              : QStringLiteral("该模型强制深度思考，这个开关对它无效"));
}

void ModelPickerView::refreshVendorList() {
  vendorList_->clear();
  const ModelVendorGroup* shown = nullptr;
  for (const ModelVendorGroup& group : conversations_.modelVendors())
    if (hover_.isShown(group.vendor)) shown = &group;
  vendorList_->setVisible(shown != nullptr);
  if (!shown) return;
  const bool following = choice_.isFollowingDefault();
  const QString current = choice_.currentModelId();
  for (const SelectableModel& model :
       ComposerChrome::vendorModels(*shown, conversations_.selectableModels())) {
    const bool isCurrent = !following && model.model == current;
    auto* row = new QListWidgetItem(modelRowText(model, isCurrent), vendorList_);
    row->setData(kModelIdRole, model.model);
  }
  fitToRows(vendorList_);
}
