#include "chat/composer/AttachmentMenu.h"

#include "chat/composer/ComposerModel.h"
#include "chat/composer/ComposerSkills.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ConversationService.h"
#include "chat/ui/AttachmentMenuRow.h"
#include "chat/ui/CloudPCConsent.h"
#include "chat/ui/CloudPCResume.h"
#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "state/AppState.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/KitLayoutClear.h"
#include "ui/KitPopupFace.h"
#include "ui/KitSymbolButton.h"
#include "ui/ThemeManager.h"

#include <QAbstractButton>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString trimBlanks(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && (text[begin] == u' ' || text[begin] == u'\t')) ++begin;
  while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
  return text.mid(begin, end - begin);
}

QWidget* divider(const ThemeManager& theme, int above, int below) {
  auto* box = new QWidget;
  box->setFixedHeight(above + 1 + below);
  auto* line = new QFrame(box);
  line->setGeometry(4, above, AttachmentMenu::menuWidth - 20, 1);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, theme.currentTheme().border);
  line->setPalette(palette);
  return box;
}

}  // namespace

AttachmentMenu::AttachmentMenu(Environment environment, QWidget* parent)
    : QFrame(parent, Qt::Popup), env_(std::move(environment)), layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("AttachmentMenu"));
  setFixedWidth(menuWidth);
  layout_->setContentsMargins(6, 6, 6, 6);
  layout_->setSpacing(0);
  layout_->setSizeConstraint(QLayout::SetFixedSize);
  const auto redraw = [this] { scheduleRebuild(); };
  connect(&env_.consent, &CloudPCConsent::revisionChanged, this, redraw);
  connect(&env_.resume, &CloudPCResume::resumingChanged, this, redraw);
  connect(&env_.engine, &WebSocketChatService::currentSessionIdChanged, this, redraw);
  connect(&env_.experts, &PanelExperts::expertsChanged, this, redraw);
  connect(&env_.state, &AppState::activeAgentIdChanged, this, redraw);
  connect(&env_.theme, &ThemeManager::themeChanged, this, redraw);
  rebuild();
}

PanelExpertList AttachmentMenu::attachableExperts() const {
  const QString active = trimBlanks(env_.state.activeAgentId().value_or(QString()));
  PanelExpertList experts;
  for (const PanelExpert& expert : env_.experts.experts())
    if (expert.expertId != active) experts.append(expert);
  return experts;
}

bool AttachmentMenu::showsExpertPage() const {
  return showExpertSubmenu_ && !attachableExperts().isEmpty();
}

QList<AttachmentMenuRow*> AttachmentMenu::rows() const {
  return page_ ? page_->findChildren<AttachmentMenuRow*>() : QList<AttachmentMenuRow*>();
}

void AttachmentMenu::showAt(const QPoint& globalTopLeft) {
  rebuild();
  move(globalTopLeft);
  show();
}

void AttachmentMenu::hideMenu() {
  hide();
}

void AttachmentMenu::toggleAt(const QPoint& globalTopLeft) {
  if (env_.composer.isPending()) return;
  if (isShown())
    hideMenu();
  else
    showAt(globalTopLeft);
}

void AttachmentMenu::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  Q_EMIT shownChanged(true);
}

void AttachmentMenu::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  Q_EMIT shownChanged(false);
}

void AttachmentMenu::closeThen(std::function<void()> action) {
  hideMenu();
  QTimer::singleShot(closeDelay, this, std::move(action));
}

void AttachmentMenu::pickFiles() {
  if (!env_.chooseFiles) return;
  // The composer's intake checks each file: a video over the limit is refused with its toast,
  // a file that cannot be read is skipped, the others become pending attachments.
  for (const QString& path : env_.chooseFiles()) env_.composer.addFile(path);
}

void AttachmentMenu::openExpertSession(const PanelExpert& expert) {
  hideMenu();
  QTimer::singleShot(closeDelay, this, [this, expert] {
    env_.state.closeAllCenters();
    env_.conversations.createConversation(
        std::nullopt, expert.expertId,
        guarded(this, [this, expert](const std::optional<Conversation>& made) {
          if (made) return;
          AppLogger::shared().log(QStringLiteral("Expert"),
                                  QStringLiteral("专家会话没建成 expert=") + expert.expertId,
                                  AppLogger::Level::warn);
          env_.state.showBubble(
              QStringLiteral("没能开启「") + expert.name + QStringLiteral("」的会话，请稍后重试"),
              BubbleColor::warning, 3);
          if (env_.reloadExperts) env_.reloadExperts();
        }));
  });
}

void AttachmentMenu::addMainPage() {
  auto* column = kitColumn(page_, {}, 2);
  const QColor tint = env_.theme.currentTheme().primary;
  const auto row = [&](AttachmentMenuRow::Content content, std::function<void()> action) {
    content.tint = tint;
    auto* made = new AttachmentMenuRow(std::move(content), std::move(action), env_.theme, page_);
    column->addWidget(made);
    return made;
  };
  row({.icon = QStringLiteral("paperclip"),
       .title = QStringLiteral("添加附件"),
       .subtitle = QStringLiteral("图片、PDF、Office，任意文件")},
      [this] { closeThen([this] { pickFiles(); }); });
  row({.icon = QStringLiteral("wand.and.stars"),
       .title = QStringLiteral("引用技能"),
       .subtitle = QStringLiteral("指定这条消息用哪个技能")},
      [this] { closeThen([this] { env_.skills.openPicker(); }); });

  const std::optional<QString> sessionId = env_.engine.currentSessionId();
  if (sessionId && env_.consent.isOn(sessionId)) {
    row({.icon = QStringLiteral("arrow.clockwise"),
         .title = env_.resume.resuming() ? QStringLiteral("正在查找云电脑…")
                                         : QStringLiteral("重新打开云电脑"),
         .subtitle = QStringLiteral("恢复运行中的画面；已关机则重新开机")},
        [this] {
          hideMenu();
          env_.resume.resume();
        });
  } else {
    // The binding belongs to the session shown when the menu was drawn.
    const AttachmentMenuRow::Binding consent{
        .get = [this, sessionId] { return env_.consent.isOn(sessionId); },
        .set = [this, sessionId](bool on) { env_.consent.setConsent(on, sessionId); },
    };
    row({.icon = QStringLiteral("desktopcomputer"),
         .title = QStringLiteral("云电脑"),
         .subtitle = QStringLiteral("AI 可开云端电脑操作，按时长扣原力"),
         .isOn = consent},
        [this, consent] {
          consent.set(!consent.get());
          hideMenu();
        });
  }

  if (!attachableExperts().isEmpty()) {
    column->addWidget(divider(env_.theme, 4, 4));
    row({.icon = QStringLiteral("person.text.rectangle"),
         .title = QStringLiteral("我的专家"),
         .subtitle = QStringLiteral("选一位专家，另开一个新会话"),
         .showsChevron = true},
        [this] {
          showExpertSubmenu_ = true;
          rebuild();
        });
  }
}

void AttachmentMenu::addExpertPage() {
  auto* column = kitColumn(page_, {}, 2);
  auto* back = new KitSymbolButton;
  back->setText(QStringLiteral("我的专家"));
  back->setToolTip(QStringLiteral("返回"));
  back->setLookSource([&theme = env_.theme] {
    const QFont font = appFont(13, QFont::DemiBold);
    return KitSymbolButton::Look{.symbol = QStringLiteral("chevron.left"),
                                 .font = font,
                                 .colour = theme.currentTheme().text,
                                 .padX = 8,
                                 .height = QFontMetrics(font).height() + 12,
                                 .spacing = 6,
                                 .lineWidth = 3,
                                 .leading = true};
  });
  back->setObjectName(QStringLiteral("expertBack"));
  connect(back, &QAbstractButton::clicked, this, [this] {
    showExpertSubmenu_ = false;
    rebuild();
  });
  column->addWidget(back);
  column->addWidget(divider(env_.theme, 0, 4));

  const PanelExpertList experts = attachableExperts();
  auto* list = new QWidget;
  auto* rows = kitColumn(list, {}, 2);
  const QColor tint = env_.theme.currentTheme().primary;
  for (const PanelExpert& expert : experts) {
    QString title = expert.name;
    if (expert.sensitivity.value_or(QString()).toLower() == QLatin1String("high"))
      title += QStringLiteral(" · 高敏感");
    const QString description = expert.description.value_or(QString()).trimmed();
    rows->addWidget(new AttachmentMenuRow(
        {.icon = expert.symbolName,
         .title = title,
         .subtitle =
             description.isEmpty() ? QStringLiteral("新开一个和这位专家的会话") : description,
         .tint = tint},
        [this, expert] { openExpertSession(expert); }, env_.theme, list));
  }
  if (experts.size() < scrollFrom) {
    column->addWidget(list);
    return;
  }
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("expertScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll->setFixedHeight(scrollHeight);
  scroll->setWidget(list);
  column->addWidget(scroll);
}

void AttachmentMenu::scheduleRebuild() {
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    rebuildQueued_ = false;
    rebuild();
  });
}

void AttachmentMenu::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  KitPopupFace::paint(painter, rect(), env_.theme.currentTheme());
}

void AttachmentMenu::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  setMask(KitPopupFace::mask(rect()));
}

void AttachmentMenu::rebuild() {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, env_.theme.currentTheme().surfaceBackground);
  setPalette(palette);
  kitRetireWidget(layout_, page_);
  page_ = new QWidget(this);
  page_->setFixedWidth(menuWidth - 12);
  if (showsExpertPage())
    addExpertPage();
  else
    addMainPage();
  layout_->addWidget(page_);
}
