#include "sidebar/ConversationRow.h"

#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/ConversationService.h"
#include "sidebar/NewProjectForm.h"
#include "sidebar/SidebarIcons.h"
#include "sidebar/SidebarPaint.h"
#include "sidebar/SidebarText.h"
#include "ui/AppFont.h"
#include "ui/HoverFade.h"
#include "ui/InlineRenameKeys.h"
#include "ui/KitConfirmSheet.h"
#include "ui/KitMenu.h"
#include "ui/SidebarColors.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"
#include "workspace/experts/ExpertService.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

namespace {

constexpr int kRowPadX = 16;
constexpr int kRowHeight = 36;
constexpr qreal kChipMaxWidth = 96;

QIcon rowMenuIcon(const QString& symbol, const QColor& ink) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  pixmap.setDevicePixelRatio(2);
  QPainter painter(&pixmap);
  SidebarIcons::paint(painter, symbol, QRectF(1, 1, 14, 14), ink);
  return QIcon(pixmap);
}

}  // namespace

ConversationRow::ConversationRow(const Conversation& conversation, bool isSelected,
                                 Services services, QWidget* parent)
    : QWidget(parent),
      conversation_(conversation),
      isSelected_(isSelected),
      services_(services),
      hover_(HoverFade::following(this, SidebarPaint::rowAnimationMSecs)),
      renameField_(new QLineEdit(this)),
      spinner_(new SpinnerView(7, services.theme.currentTheme().secondaryLabel, this)),
      timeTick_(new QTimer(this)) {
  setMinimumHeight(kRowHeight);
  timeTick_->setSingleShot(true);
  connect(timeTick_, &QTimer::timeout, this, [this] {
    timeShownAtMSecs_ = 0;
    update();
  });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_Hover);
  renameField_->setPlaceholderText(QStringLiteral("会话名称"));
  renameField_->setFrame(false);
  renameField_->setFont(appFont(15));
  renameField_->installEventFilter(this);
  renameField_->hide();
  connect(renameField_, &QLineEdit::textEdited, this,
          [this](const QString& text) { editingTitle_ = text; });
  connect(renameField_, &QLineEdit::returnPressed, this, &ConversationRow::commitRename);
  connect(&services_.chat, &WebSocketChatService::streamingSessionIdsChanged, this,
          &ConversationRow::refreshParts);
  connect(&services_.containers, &ContainerService::projectsChanged, this,
          &ConversationRow::refreshParts);
  connect(&services_.experts, &ExpertService::expertsChanged, this, &ConversationRow::refreshParts);
  connect(&services_.theme, &ThemeManager::themeChanged, this, &ConversationRow::refreshParts);
  refreshParts();
}

void ConversationRow::setConversation(const Conversation& conversation) {
  conversation_ = conversation;
  refreshParts();
}

void ConversationRow::setSelected(bool selected) {
  if (isSelected_ == selected) return;
  isSelected_ = selected;
  update();
}

QString ConversationRow::displayTitle() const {
  return SidebarText::displayTitle(conversation_);
}

QString ConversationRow::chipSymbol() const {
  if (SidebarText::currentProject(conversation_, services_.containers.projects()))
    return QStringLiteral("folder.fill");
  if (SidebarText::expertLabel(conversation_, services_.experts.experts()))
    return QStringLiteral("person.crop.circle");
  return {};
}

QString ConversationRow::chipText() const {
  if (const auto project =
          SidebarText::currentProject(conversation_, services_.containers.projects()))
    return project->name;
  return SidebarText::expertLabel(conversation_, services_.experts.experts()).value_or(QString());
}

bool ConversationRow::isStreaming() const {
  return services_.chat.streamingSessionIds().contains(conversation_.id);
}

QString ConversationRow::relativeTimeText() const {
  return SidebarText::relativeTime(
      conversation_.updatedAt,
      QDateTime::fromMSecsSinceEpoch(services_.clock.nowMSecsSinceEpoch()));
}

QSize ConversationRow::sizeHint() const {
  return {240, kRowHeight};
}

void ConversationRow::beginRename() {
  editingTitle_ = displayTitle();
  isEditing_ = true;
  renameField_->setText(editingTitle_);
  refreshParts();
  QTimer::singleShot(50, this, [this] {
    if (!isEditing_) return;
    renameField_->setFocus(Qt::OtherFocusReason);
    renameField_->selectAll();
  });
}

void ConversationRow::commitRename() {
  if (!isEditing_) return;
  const QString trimmed = NewProjectForm::trimBlanks(editingTitle_);
  const QString before = displayTitle();
  isEditing_ = false;
  refreshParts();
  if (!trimmed.isEmpty() && trimmed != before)
    services_.conversations.renameConversation(conversation_.id, trimmed);
}

void ConversationRow::cancelRename() {
  isEditing_ = false;
  refreshParts();
}

KitMenu* ConversationRow::makeContextMenu(QWidget* parent) {
  const QColor ink = services_.theme.currentTheme().label;
  auto* menu = new KitMenu(parent);
  menu->addAction(rowMenuIcon(QStringLiteral("pencil"), ink), QStringLiteral("重命名"), this,
                  &ConversationRow::beginRename);
  menu->addSeparator();
  const ProjectContainers targets =
      SidebarText::moveTargets(conversation_, services_.containers.projects());
  const bool inProject =
      SidebarText::currentProject(conversation_, services_.containers.projects()).has_value();
  if (!targets.isEmpty()) {
    QMenu* move =
        menu->addMenu(rowMenuIcon(QStringLiteral("folder.badge.plus"), ink),
                      inProject ? QStringLiteral("改到其他项目") : QStringLiteral("移入项目"));
    for (const ProjectContainer& project : targets) {
      move->addAction(project.name, this, [this, id = project.id] {
        services_.conversations.moveConversationToProject(conversation_.id, id);
      });
    }
  }
  if (inProject) {
    menu->addAction(
        rowMenuIcon(QStringLiteral("folder.badge.minus"), ink), QStringLiteral("移出项目"), this,
        [this] { services_.conversations.moveConversationToProject(conversation_.id, QString()); });
  }
  menu->addSeparator();
  menu->addAction(rowMenuIcon(QStringLiteral("trash"), ink), QStringLiteral("删除会话"), this,
                  [this] { requestDelete(); });
  return menu;
}

KitConfirmSheet* ConversationRow::requestDelete() {
  if (deleteBox_) return deleteBox_;
  // A deleted session cannot be brought back, so the delete asks first.
  const KitConfirmSheet::Texts texts{
      QStringLiteral("删除会话「") + displayTitle() + QStringLiteral("」？"),
      QStringLiteral("删除后会话记录无法恢复。"), QStringLiteral("删除"), QStringLiteral("取消"),
      true};
  // The list may drop this row while the sheet is open; the answer still deletes the session.
  ConversationService* conversations = &services_.conversations;
  deleteBox_ = KitConfirmSheet::ask(this, texts, [conversations, id = conversation_.id](bool yes) {
    if (yes) conversations->deleteConversation(id);
  });
  deleteBox_->setObjectName(QStringLiteral("ConversationDeleteConfirmation"));
  // An answered sheet is gone for good; the next delete asks again.
  connect(deleteBox_, &KitConfirmSheet::finished, this, [this] { deleteBox_ = nullptr; });
  return deleteBox_;
}

void ConversationRow::refreshParts() {
  // The row paints its title, so readers of the screen get it by name.
  setAccessibleName(displayTitle());
  const Theme& colours = services_.theme.currentTheme();
  spinner_->setColor(colours.secondaryLabel);
  renameField_->setVisible(isEditing_);
  if (isEditing_) {
    renameField_->setGeometry(kRowPadX, 6, width() - 2 * kRowPadX, height() - 12);
    QPalette palette = renameField_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, colours.label);
    renameField_->setPalette(palette);
  }
  const bool streaming = !isEditing_ && isStreaming();
  spinner_->setVisible(streaming);
  if (streaming) {
    const QRectF chip = chipRect();
    titleAdvance_ = QFontMetricsF(appFont(14, QFont::Medium)).horizontalAdvance(displayTitle());
    const qreal x = chip.isNull() ? kRowPadX + 4 + titleAdvance_ : chip.right() + 4;
    spinner_->setGeometry(int(std::min<qreal>(x, width() - 80)), (height() - 14) / 2, 14, 14);
  }
  // The last message says what the session is about; a title cut short comes whole before it.
  const QString title = displayTitle();
  const QString& last = conversation_.lastMessage;
  if (shownTitle() == title)
    setToolTip(last.isEmpty() ? title : last);
  else
    setToolTip(last.isEmpty() ? title : title + QLatin1Char('\n') + last);
  update();
}

QString ConversationRow::shownTitle() const {
  const qreal timeWidth = QFontMetrics(appFont(11), this).horizontalAdvance(relativeTimeText());
  return QFontMetrics(appFont(14, QFont::Medium), this)
      .elidedText(displayTitle(), Qt::ElideRight, int(titleBox(timeWidth).width()));
}

QRectF ConversationRow::titleBox(qreal timeWidth) const {
  const QRectF chip = chipRect();
  const qreal titleRight = chip.isNull()
                               ? width() - kRowPadX - timeWidth - 4 - (isStreaming() ? 18 : 0)
                               : chip.left() - 4;
  return QRectF(kRowPadX, 0, std::max<qreal>(titleRight - kRowPadX, 0), height());
}

QRectF ConversationRow::chipRect() const {
  const QString text = chipText();
  if (text.isEmpty()) return {};
  const QFontMetricsF titleMetrics(appFont(14, QFont::Medium));
  const QFontMetricsF timeMetrics(appFont(11));
  const qreal timeWidth = timeMetrics.horizontalAdvance(relativeTimeText());
  const qreal chipWidth =
      std::min(kChipMaxWidth,
               10 + 8 + 2 + QFontMetricsF(appFont(10, QFont::Medium)).horizontalAdvance(text));
  const qreal titleRoom = width() - 2 * kRowPadX - timeWidth - 8 - chipWidth - 4;
  const qreal titleWidth = std::min(titleRoom, titleMetrics.horizontalAdvance(displayTitle()));
  const qreal chipHeight = QFontMetricsF(appFont(10, QFont::Medium)).height() + 3;
  return QRectF(kRowPadX + std::max<qreal>(titleWidth, 0) + 4, (height() - chipHeight) / 2,
                chipWidth, chipHeight);
}

void ConversationRow::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool dark = services_.theme.isDarkMode();
  const Theme& colours = services_.theme.currentTheme();
  painter.setPen(Qt::NoPen);
  painter.setBrush(SidebarPaint::highlightFill(colours, isSelected_, hover_->progress()));
  painter.drawPath(SidebarPaint::insetRoundedRect(rect(), 12, 10));
  if (isEditing_) return;
  // A streaming row's spinner repaints its own small square many times a second: a text is
  // drawn only when the square to paint reaches its letters.
  const QRectF dirty = event->rect();

  // Relative times change by the minute at the finest; a second late is never seen.
  const qint64 now = services_.clock.nowMSecsSinceEpoch();
  if (timeShownFor_ != conversation_.updatedAt || now - timeShownAtMSecs_ >= 1000 ||
      now < timeShownAtMSecs_) {
    timeShownAtMSecs_ = now;
    timeShownFor_ = conversation_.updatedAt;
    const QString time = relativeTimeText();
    if (time != timeShown_) {
      timeShown_ = time;
      timeWidth_ = QFontMetrics(appFont(11), this).horizontalAdvance(time);
    }
    // The text changes at a whole minute after the conversation's time at the finest: the row
    // draws again then, rather than keeping its time until something else repaints it.
    const qint64 sinceMSecs =
        conversation_.updatedAt.isValid() ? now - conversation_.updatedAt.toMSecsSinceEpoch() : -1;
    if (sinceMSecs >= 0) timeTick_->start(int(60'000 - sinceMSecs % 60'000) + 20);
  }
  const QString& time = timeShown_;
  const qreal timeWidth = timeWidth_;
  const QRectF timeBox(width() - kRowPadX - timeWidth, 0, timeWidth, height());
  if (timeBox.intersects(dirty)) {
    painter.setFont(appFont(11));
    painter.setPen(withOpacity(colours.secondaryLabel, colours.secondaryLabel.alphaF() * 0.7));
    painter.drawText(timeBox, Qt::AlignVCenter | Qt::AlignRight, time);
  }

  const QRectF chip = chipRect();
  const QRectF titleBox = this->titleBox(timeWidth);
  const QRectF titleLetters = isStreaming() && titleAdvance_ < titleBox.width()
                                  ? titleBox.adjusted(0, 0, titleAdvance_ - titleBox.width(), 0)
                                  : titleBox;
  if (titleLetters.intersects(dirty)) {
    painter.setFont(appFont(14, QFont::Medium));
    painter.setPen(colours.label);
    painter.drawText(
        titleBox, Qt::AlignVCenter | Qt::AlignLeft,
        painter.fontMetrics().elidedText(displayTitle(), Qt::ElideRight, int(titleBox.width())));
  }

  if (chip.isNull() || !chip.intersects(dirty)) return;
  const QColor chipInk = withOpacity(services_.theme.currentTheme().primary, 0.85);
  painter.setPen(Qt::NoPen);
  painter.setBrush(SidebarColors::forDarkMode(dark).projectTint);
  painter.drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
  SidebarPaint::paintSymbol(painter, chipSymbol(),
                            QRectF(chip.left() + 5, chip.top(), 8, chip.height()), 8, chipInk, 3);
  painter.setPen(chipInk);
  painter.setFont(appFont(10, QFont::Medium));
  const QRectF textBox(chip.left() + 5 + 8 + 2, chip.top(), chip.width() - 20, chip.height());
  painter.drawText(
      textBox, Qt::AlignVCenter | Qt::AlignLeft,
      painter.fontMetrics().elidedText(chipText(), Qt::ElideRight, int(textBox.width())));
}

void ConversationRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refreshParts();
}

void ConversationRow::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      !isEditing_)
    Q_EMIT selected();
}

void ConversationRow::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) beginRename();
}

void ConversationRow::contextMenuEvent(QContextMenuEvent* event) {
  Q_UNUSED(event);
  KitMenu* menu = makeContextMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popupAt(this);
}

bool ConversationRow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == renameField_ &&
      takeInlineRenameKey(
          *event, [this] { cancelRename(); }, [this] { commitRename(); }))
    return true;
  return QWidget::eventFilter(watched, event);
}
