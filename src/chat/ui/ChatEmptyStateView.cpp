#include "chat/ui/ChatEmptyStateView.h"

#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ContainerService.h"
#include "chat/ui/PanelExperts.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "ui/AccentPalette.h"
#include "ui/AppFont.h"
#include "ui/ColorFromHex.h"
#include "ui/DesignTokens.h"
#include "ui/HoverFade.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/KitText.h"
#include "ui/SemanticColors.h"
#include "ui/ShadowToken.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

QWidget* gap(int height) {
  auto* spacer = new QWidget;
  spacer->setFixedHeight(height);
  spacer->setAttribute(Qt::WA_TransparentForMouseEvents);
  return spacer;
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour) {
  return kitLabel(text, font, colour, nullptr);
}

// The width of a card's text: the card less its insets, the symbol tile, the arrow and gaps.
int promptTextWidth(int cardWidth, bool withSymbol) {
  const int inset = withSymbol ? 12 : 16;
  const int spacing = withSymbol ? 11 : 8;
  const int tile = withSymbol ? 32 + spacing : 0;
  return std::max(40, cardWidth - 2 * inset - tile - spacing - 4 - 11);
}

QStringList wrappedPromptLines(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    lines.append(text.mid(line.textStart(), line.textLength()));
  }
  layout.endLayout();
  return lines;
}

bool endsWithLoneCharacter(const QStringList& lines) {
  if (lines.size() < 2) return false;
  const QString last = lines.constLast().trimmed();
  return last.size() == 1 || (last.size() == 2 && last.front().isHighSurrogate());
}

class PromptCard;
using PromptCards = QList<QPointer<PromptCard>>;

// One prompt card: an optional symbol tile, up to two lines of text and an arrow that shows
// while the card is hovered. The hover state is the page's, shared by every card; so is the
// height, that of the card with the most lines, so the grid's rows come out even.
class PromptCard : public QAbstractButton {
 public:
  PromptCard(ChatEmptyStateView& page, ThemeManager& theme, const QString& text,
             const QString& symbol, std::shared_ptr<const PromptCards> cards)
      : page_(page), theme_(theme), symbol_(symbol), cards_(std::move(cards)) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(text);
  }

  bool folder() const { return !symbol_.isEmpty(); }
  bool hovered() const { return page_.hoveredSuggestion() == text(); }
  QStringList lines(int width) const {
    return ChatEmptyStateView::promptCardLines(text(), font(), width, folder());
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // The grid gives every card of the page the same width.
    qsizetype most = lines(width).size();
    for (const QPointer<PromptCard>& card : *cards_)
      if (card && card != this) most = std::max(most, card->lines(width).size());
    const QFontMetrics metrics(font());
    const int shown = int(std::clamp<qsizetype>(most, 1, 2));
    return std::max(folder() ? 54 : 56, shown * metrics.lineSpacing() + 22) + 6;
  }
  QSize sizeHint() const override { return {260, heightForWidth(260)}; }

 protected:
  void enterEvent(QEnterEvent*) override { page_.setHoveredSuggestion(text()); }
  void leaveEvent(QEvent*) override { page_.setHoveredSuggestion(std::nullopt); }
  void changeEvent(QEvent* event) override {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateGeometry();
  }

  void paintEvent(QPaintEvent*) override {
    const Theme& colours = theme_.currentTheme();
    const SemanticColors& semantic = SemanticColors::forDarkMode(theme_.isDarkMode());
    const bool hover = hovered();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A hovered card is lifted by 2 points within its cell.
    const QRectF face = QRectF(rect()).adjusted(1, hover ? 0.5 : 2.5, -1, hover ? -5.5 : -3.5);
    DesignTokens::cardShadow().paint(painter, face, 12);
    QPainterPath shape;
    shape.addRoundedRect(face, 12, 12);
    painter.fillPath(shape, colours.surfaceBackground);
    if (hover)
      painter.fillPath(shape, withOpacity(colours.primary, theme_.isDarkMode() ? 0.10 : 0.06));
    painter.setPen(
        QPen(hover ? withOpacity(colours.primary, 0.35) : semantic.timelineLineColor, 1));
    painter.drawPath(shape);

    int x = int(face.left()) + (folder() ? 12 : 16);
    const int spacing = folder() ? 11 : 8;
    if (folder()) {
      const QRectF tile(x, face.center().y() - 16, 32, 32);
      QPainterPath tileShape;
      tileShape.addRoundedRect(tile, 8, 8);
      painter.fillPath(tileShape, withOpacity(colours.primary, 0.10));
      Icons::paint(painter, symbol_, tile.adjusted(8.5, 8.5, -8.5, -8.5), colours.primary);
      x += 32 + spacing;
    }
    const int width = promptTextWidth(this->width(), folder());
    painter.setFont(font());
    painter.setPen(colours.text);
    const QFontMetrics metrics(font());
    QStringList shown = lines(this->width());
    if (shown.size() > 2) {
      shown[1] =
          metrics.elidedText(shown.sliced(1).join(QString()).trimmed(), Qt::ElideRight, width);
      shown.resize(2);
    }
    int lineTop = int(face.center().y()) - int(shown.size()) * metrics.lineSpacing() / 2;
    for (const QString& line : std::as_const(shown)) {
      painter.drawText(QRect(x, lineTop, width, metrics.lineSpacing()),
                       Qt::AlignLeft | Qt::AlignVCenter, line.trimmed());
      lineTop += metrics.lineSpacing();
    }
    const qreal arrowX = face.right() - (folder() ? 12 : 16) - 11 - (hover ? 0 : 4);
    Icons::paint(painter, QStringLiteral("arrow.right"),
                 QRectF(arrowX, face.center().y() - 5.5, 11, 11),
                 withOpacity(colours.primary, hover ? 1 : 0), 3);
  }

 private:
  ChatEmptyStateView& page_;
  ThemeManager& theme_;
  QString symbol_;
  std::shared_ptr<const PromptCards> cards_;
};

// "看全部能力": a capsule link with an arrow that steps right while hovered.
class SceneHallLink : public QAbstractButton {
 public:
  explicit SceneHallLink(ThemeManager& theme)
      : theme_(theme), hover_(HoverFade::following(this, 0)) {
    setText(QStringLiteral("看全部能力"));
    setCursor(Qt::PointingHandCursor);
    setFont(appFont(13, QFont::Medium));
    setAccessibleName(text());
  }
  bool hovering() const { return hover_->isHovering(); }
  QSize sizeHint() const override {
    return {14 + QFontMetrics(font()).horizontalAdvance(text()) + 6 + 11 + 2 + 14,
            QFontMetrics(font()).height() + 16};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QColor primary = theme_.currentTheme().primary;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(capsule, withOpacity(primary, hover_->isHovering() ? 0.12 : 0.07));
    painter.setPen(primary);
    painter.setFont(font());
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    painter.drawText(QRect(14, 0, textWidth, height()), Qt::AlignVCenter, text());
    Icons::paint(
        painter, QStringLiteral("arrow.right"),
        QRectF(14 + textWidth + 6 + (hover_->isHovering() ? 2 : 0), height() / 2.0 - 5.5, 11, 11),
        primary, 3);
  }

 private:
  ThemeManager& theme_;
  HoverFade* hover_;
};

// The 64-point icon of the greeting: the app's symbol, or a tile with the expert's or the
// folder's symbol.
class GreetingIcon : public QWidget {
 public:
  GreetingIcon(ThemeManager& theme, std::optional<QString> tileSymbol)
      : theme_(theme), tileSymbol_(std::move(tileSymbol)) {
    setFixedSize(64 + 20, 64 + 20);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(10, 6, 64, 64);
    const Theme& colours = theme_.currentTheme();
    if (!tileSymbol_) {
      // No app icon image ships: the system's sparkles symbol stands in, in the system blue.
      const QColor blue = SystemColors::forDarkMode(theme_.isDarkMode()).blue;
      Icons::paint(painter, QStringLiteral("sparkles.square.filled.on.square"),
                   frame.adjusted(2, 2, -2, -2), blue, 1.6);
      return;
    }
    ShadowToken{withOpacity(colours.primary, 0.20), 10, 0, 4}.paint(painter, frame, 18);
    QPainterPath tile;
    tile.addRoundedRect(frame, 18, 18);
    const QColor pale =
        colorFromHex(theme_.isDarkMode() ? QStringLiteral("16303F") : QStringLiteral("DCEEFB"));
    QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
    gradient.setColorAt(0, pale);
    gradient.setColorAt(1, withOpacity(pale, 0.5));
    painter.fillPath(tile, gradient);
    painter.setPen(QPen(withOpacity(colours.primary, 0.18), 1));
    painter.drawPath(QPainterPath(tile));
    Icons::paint(painter, *tileSymbol_, frame.adjusted(18.5, 18.5, -18.5, -18.5), colours.primary);
  }

 private:
  ThemeManager& theme_;
  std::optional<QString> tileSymbol_;
};

}  // namespace

const QStringList& ChatEmptyStateView::builtInPrompts() {
  static const QStringList prompts{QStringLiteral("帮我整理下载文件夹"),
                                   QStringLiteral("帮我提交今天下午的外出单"),
                                   QStringLiteral("帮我总结下这份飞书文档")};
  return prompts;
}

const QStringList& ChatEmptyStateView::builtInExpertPrompts() {
  static const QStringList prompts{QStringLiteral("帮我分析一下当前最该关注的核心问题"),
                                   QStringLiteral("从你的专业视角，我该优先做什么？"),
                                   QStringLiteral("用你的方法论帮我拆解这件事"),
                                   QStringLiteral("给我一个可落地的行动建议")};
  return prompts;
}

const QList<ChatEmptyStateView::FolderSuggestion>& ChatEmptyStateView::folderSuggestionList() {
  static const QList<FolderSuggestion> list{
      {QStringLiteral("tray.full"), QStringLiteral("整理并归类这个文件夹里的文件")},
      {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("总结这个文件夹里的文档内容")},
      {QStringLiteral("tablecells"), QStringLiteral("把这里的多个表格合并汇总成一张")},
      {QStringLiteral("doc.badge.plus"), QStringLiteral("根据文件夹内容生成一份说明文档")},
  };
  return list;
}

ChatEmptyStateView::ChatEmptyStateView(Environment environment,
                                       std::function<void(const QString&)> onTapSuggestion,
                                       QWidget* parent)
    : QScrollArea(parent), env_(environment), onTapSuggestion_(std::move(onTapSuggestion)) {
  setObjectName(QStringLiteral("ChatEmptyStateView"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const auto redraw = [this] { scheduleRebuild(); };
  connect(&env_.state, &AppState::activeContainerIdChanged, this, redraw);
  connect(&env_.state, &AppState::activeAgentIdChanged, this, redraw);
  connect(&env_.state, &AppState::featureConfigChanged, this, redraw);
  connect(&env_.state, &AppState::pendingForcedSkillChanged, this, redraw);
  connect(&env_.containers, &ContainerService::projectsChanged, this, redraw);
  connect(&env_.experts, &PanelExperts::expertsChanged, this, redraw);
  connect(&env_.theme, &ThemeManager::themeChanged, this, redraw);
  rebuild();
}

void ChatEmptyStateView::scheduleRebuild() {
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    rebuildQueued_ = false;
    rebuild();
  });
}

std::optional<QString> ChatEmptyStateView::activeProjectName() const {
  const std::optional<QString>& id = env_.state.activeContainerId();
  if (!id || id->isEmpty()) return std::nullopt;
  for (const ProjectContainer& project : env_.containers.projects())
    if (project.id == *id) return project.name;
  return std::nullopt;
}

ChatEmptyStateView::Mode ChatEmptyStateView::mode() const {
  if (activeProjectName()) return Mode::project;
  if (env_.experts.find(env_.state.activeAgentId())) return Mode::expert;
  return Mode::plain;
}

QString ChatEmptyStateView::greetingTitle() const {
  switch (mode()) {
    case Mode::project:
      return *activeProjectName();
    case Mode::expert:
      return env_.experts.find(env_.state.activeAgentId())->name;
    case Mode::plain:
      break;
  }
  return QStringLiteral("你好！我是 Velto AI助手");
}

QString ChatEmptyStateView::greetingSubtitle() const {
  switch (mode()) {
    case Mode::project:
      return QStringLiteral("说说你想对这个文件夹里的文件做什么");
    case Mode::expert: {
      const auto description = env_.experts.find(env_.state.activeAgentId())->description;
      if (description && !description->isEmpty()) return *description;
      return QStringLiteral("把要决策的问题交给我，我用专业框架帮你拆解");
    }
    case Mode::plain:
      break;
  }
  return QStringLiteral("有什么可以帮你的？");
}

bool ChatEmptyStateView::cardsShown() const {
  return !env_.state.pendingForcedSkill();
}

QString ChatEmptyStateView::heading() const {
  if (!cardsShown()) return {};
  switch (mode()) {
    case Mode::project:
      return QStringLiteral("在这个项目里可以试试");
    case Mode::expert:
      return QStringLiteral("可以这样问我");
    case Mode::plain:
      break;
  }
  return QStringLiteral("试试问我");
}

QStringList ChatEmptyStateView::suggestionList() const {
  if (mode() == Mode::expert) {
    const auto expert = env_.experts.find(env_.state.activeAgentId());
    const QStringList sampled =
        env_.experts.sampledQuestions(*expert, env_.engine.currentSessionId());
    return sampled.isEmpty() ? builtInExpertPrompts() : sampled;
  }
  const QStringList& starters = env_.state.featureConfig().starterSuggestions;
  return starters.isEmpty() ? builtInPrompts() : starters;
}

QStringList ChatEmptyStateView::promptCardLines(const QString& text, const QFont& font,
                                                int cardWidth, bool withSymbol) {
  const int width = promptTextWidth(cardWidth, withSymbol);
  QStringList lines = wrappedPromptLines(text, font, width);
  // One character alone on the last line reads as a slip; a narrower first line gives it
  // company.
  for (int narrower = width - 2; endsWithLoneCharacter(lines) && narrower > width / 2;
       narrower -= 2)
    lines = wrappedPromptLines(text, font, narrower);
  return lines;
}

QStringList ChatEmptyStateView::cardTexts() const {
  if (!cardsShown()) return {};
  if (mode() == Mode::project) {
    QStringList texts;
    for (const FolderSuggestion& suggestion : folderSuggestionList()) texts.append(suggestion.text);
    return texts;
  }
  return suggestionList();
}

bool ChatEmptyStateView::showsSceneHallLink() const {
  return mode() == Mode::plain && cardsShown() &&
         FeatureConfigService::isEnabled(FeatureKey::tabSceneHall, env_.state.featureConfig());
}

int ChatEmptyStateView::topGap() const {
  return mode() == Mode::plain ? 56 : 44;
}

void ChatEmptyStateView::setHoveredSuggestion(const std::optional<QString>& text) {
  if (hoveredSuggestion_ == text) return;
  hoveredSuggestion_ = text;
  if (column_)
    for (QAbstractButton* card : column_->findChildren<QAbstractButton*>()) card->update();
}

QWidget* ChatEmptyStateView::makeIcon() {
  std::optional<QString> tile;
  if (mode() != Mode::plain) {
    const auto expert = env_.experts.find(env_.state.activeAgentId());
    tile = expert ? expert->symbolName : QStringLiteral("folder.fill");
  }
  return new GreetingIcon(env_.theme, tile);
}

QWidget* ChatEmptyStateView::makeGreeting() {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  const bool plain = mode() == Mode::plain;
  layout->setContentsMargins(plain ? 0 : 24, 0, plain ? 0 : 24, 0);
  layout->setSpacing(plain ? 10 : 8);
  const QColor primaryLabel = env_.theme.currentTheme().text;
  const QColor secondary = SemanticColors::forDarkMode(env_.theme.isDarkMode()).textSecondary;
  QLabel* title =
      textLabel(greetingTitle(), appFont(plain ? 26 : 22, QFont::DemiBold), primaryLabel);
  title->setObjectName(QStringLiteral("greetingTitle"));
  QLabel* subtitle = textLabel(greetingSubtitle(), appFont(15), secondary);
  subtitle->setObjectName(QStringLiteral("greetingSubtitle"));
  subtitle->setWordWrap(!plain);
  title->setAlignment(Qt::AlignHCenter);
  subtitle->setAlignment(Qt::AlignHCenter);
  layout->addWidget(title);
  layout->addWidget(subtitle);
  return box;
}

QWidget* ChatEmptyStateView::makeSuggestions() {
  auto* section = new QWidget;
  auto* layout = kitColumn(section, {24, 0, 24, 0}, 12);
  QLabel* head =
      textLabel(heading(), appFont(13, QFont::Medium), env_.theme.currentTheme().textSecondary);
  head->setObjectName(QStringLiteral("suggestionHeading"));
  head->setContentsMargins(2, 0, 0, 0);
  layout->addWidget(head);
  auto* grid = new QGridLayout;
  grid->setVerticalSpacing(10);
  grid->setHorizontalSpacing(8);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  int index = 0;
  auto cards = std::make_shared<PromptCards>();
  const auto add = [&](const QString& text, const QString& symbol) {
    auto* card = new PromptCard(*this, env_.theme, text, symbol, cards);
    cards->append(card);
    card->setFont(appFont(symbol.isEmpty() ? 15 : 13));
    connect(card, &QAbstractButton::clicked, this, [this, text] {
      if (onTapSuggestion_) onTapSuggestion_(text);
    });
    grid->addWidget(card, index / 2, index % 2);
    ++index;
  };
  if (mode() == Mode::project) {
    for (const FolderSuggestion& suggestion : folderSuggestionList())
      add(suggestion.text, suggestion.symbol);
  } else {
    for (const QString& text : suggestionList()) add(text, {});
  }
  layout->addLayout(grid);
  return section;
}

QWidget* ChatEmptyStateView::makeSceneHallLink() {
  auto* link = new SceneHallLink(env_.theme);
  link->setObjectName(QStringLiteral("sceneHallLink"));
  connect(link, &QAbstractButton::clicked, this, [this] {
    env_.state.closeAllCenters();
    env_.state.setShowingSceneHall(true);
  });
  return link;
}

void ChatEmptyStateView::rebuild() {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, env_.theme.panelBackground());
  setPalette(palette);
  viewport()->setAutoFillBackground(true);
  viewport()->setPalette(palette);

  auto* page = new QWidget;
  page->setAutoFillBackground(false);
  auto* outer = new QHBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* column = new QWidget;
  column->setObjectName(QStringLiteral("emptyStateColumn"));
  column->setMaximumWidth(580);
  auto* layout = kitColumn(column, {}, 0);
  layout->addWidget(gap(topGap()));
  layout->addWidget(makeIcon(), 0, Qt::AlignHCenter);
  layout->addWidget(gap(16 - 14));  // the icon's frame leaves room for its shadow
  layout->addWidget(makeGreeting());
  layout->addWidget(gap(28));
  if (cardsShown()) layout->addWidget(makeSuggestions());
  if (showsSceneHallLink()) {
    layout->addWidget(gap(20));
    layout->addWidget(makeSceneHallLink(), 0, Qt::AlignHCenter);
  }
  layout->addWidget(gap(24));
  layout->addStretch(1);
  outer->addStretch(1);
  outer->addWidget(column, 100);
  outer->addStretch(1);
  column_ = column;
  QWidget* old = takeWidget();
  setWidget(page);
  if (old) old->deleteLater();
}
