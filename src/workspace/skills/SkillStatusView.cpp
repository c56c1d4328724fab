#include "workspace/skills/SkillStatusView.h"

#include "state/AppState.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/KitSheet.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"
#include "workspace/skills/CustomSkillForm.h"
#include "workspace/skills/SkillCentreParts.h"
#include "workspace/skills/SkillStoreView.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using SkillCentreParts::ControlBlock;
using SkillCentreParts::Tone;

namespace {

// The engine's state: a dot and "运行中" in green, or "未运行" in gray.
class StatusBadge : public ControlBlock {
 public:
  StatusBadge(ThemeManager& theme, std::function<bool()> running)
      : ControlBlock(theme, 12, 0.5), theme_(theme), running_(std::move(running)) {
    setObjectName(QStringLiteral("statusBadge"));
    setMinimumSize(72, 22);
  }
  QString text() const { return running_() ? QStringLiteral("运行中") : QStringLiteral("未运行"); }
  QSize sizeHint() const override {
    const QFontMetrics metrics(appFont(11));
    return {8 + 8 + 4 + metrics.horizontalAdvance(text()) + 8, 22};
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    ControlBlock::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = running_() ? SystemColors::forDarkMode(theme_.isDarkMode()).green
                                   : theme_.currentTheme().secondaryLabel;
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawEllipse(QRectF(8, height() / 2.0 - 4, 8, 8));
    painter.setPen(tint);
    painter.setFont(appFont(11));
    painter.drawText(QRectF(20, 0, width() - 24, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
  }

 private:
  ThemeManager& theme_;
  std::function<bool()> running_;
};

// A full-width button: a symbol and a text on a rounded block.
class PanelButton : public KitButton {
 public:
  PanelButton(const QString& symbol, const QString& text, Kind kind) : KitButton(text, kind) {
    setSymbol(symbol);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(36);
  }
};

}  // namespace

const std::array<SkillStatusView::ClientSkill, 6>& SkillStatusView::clientSkills() {
  static constexpr std::array<ClientSkill, 6> skills{{
      {"browser_operations", "safari", "浏览器操作", "网页导航、交互、数据提取"},
      {"advanced_browser", "sparkles", "高级浏览器", "AI 视觉识别、快照系统"},
      {"mcp_services", "server.rack", "MCP 服务", "文件系统、数据库集成"},
      {"file_operations", "folder", "文件操作", "文件读写、搜索"},
      {"screen_capture", "camera", "屏幕截图", "屏幕捕获、OCR 识别"},
      {"screen_control", "computermouse", "屏幕控制", "键盘鼠标模拟"},
  }};
  return skills;
}

SkillStatusView::SkillStatusView(AppState& state, const SkillViewsContext& context,
                                 ThemeManager& theme, QWidget* parent)
    : QWidget(parent), state_(state), context_(context), theme_(theme) {
  setObjectName(QStringLiteral("SkillStatusView"));
  setAutoFillBackground(true);
  setMaximumWidth(600);
  auto* column = kitColumn(this, {20, 20, 20, 20}, 12);

  auto* title = new QHBoxLayout;
  title->setSpacing(8);
  title->addWidget(new SkillCentreParts::SymbolTile(theme_, QStringLiteral("wand.and.stars"), 24, 0,
                                                    20, SkillCentreParts::SymbolTile::Fill::none,
                                                    Tone::accent));
  title->addWidget(SkillCentreParts::label(QStringLiteral("客户端技能"), appFont(17, QFont::Bold),
                                           Tone::primary, theme_));
  title->addStretch(1);
  column->addLayout(title);
  column->addSpacing(10);

  auto* card = new ControlBlock(theme_, 8);
  card->setObjectName(QStringLiteral("engineCard"));
  auto* cardColumn = kitColumn(card, {14, 12, 14, 12}, 8);
  auto* engineRow = new QHBoxLayout;
  engineRow->setSpacing(8);
  cloud_ = new SkillCentreParts::SymbolTile(theme_, QStringLiteral("cloud"), 20, 0, 18,
                                            SkillCentreParts::SymbolTile::Fill::none);
  engineRow->addWidget(cloud_);
  engineRow->addWidget(SkillCentreParts::label(
      QStringLiteral("服务端 AI 引擎"), appFont(13, QFont::DemiBold), Tone::primary, theme_));
  engineRow->addStretch(1);
  badge_ = new StatusBadge(theme_, [this] { return isConnected(); });
  engineRow->addWidget(badge_);
  cardColumn->addLayout(engineRow);
  engineLine_ = SkillCentreParts::label({}, appFont(11), Tone::secondary, theme_);
  engineLine_->setObjectName(QStringLiteral("engineLine"));
  cardColumn->addWidget(engineLine_);
  column->addWidget(card);

  column->addWidget(SkillCentreParts::divider(theme_));
  column->addWidget(SkillCentreParts::label(QStringLiteral("可用技能"),
                                            appFont(13, QFont::DemiBold), Tone::secondary, theme_));

  for (const ClientSkill& skill : clientSkills()) {
    auto* row = new ControlBlock(theme_, 6);
    row->setObjectName(QStringLiteral("clientSkill"));
    row->setProperty("capability", QString::fromLatin1(skill.capability));
    auto* line = kitRow(row, {12, 8, 12, 8}, 12);
    line->addWidget(new SkillCentreParts::SymbolTile(theme_, QString::fromLatin1(skill.icon), 30, 0,
                                                     18, SkillCentreParts::SymbolTile::Fill::none,
                                                     Tone::accent));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(SkillCentreParts::label(QString::fromUtf8(skill.name),
                                             appFont(13, QFont::Medium), Tone::primary, theme_));
    texts->addWidget(SkillCentreParts::label(QString::fromUtf8(skill.description), appFont(11),
                                             Tone::secondary, theme_));
    line->addLayout(texts, 1);
    column->addWidget(row);
  }
  column->addStretch(1);

  auto* store = new PanelButton(QStringLiteral("storefront"), QStringLiteral("Skill 商店"),
                                KitButton::Kind::primary);
  store->setObjectName(QStringLiteral("openSkillStore"));
  connect(store, &KitButton::clicked, this, [this] { showSkillStore(); });
  column->addWidget(store);
  auto* custom = new PanelButton(QStringLiteral("plus.circle"), QStringLiteral("新建自定义 Skill"),
                                 KitButton::Kind::secondary);
  custom->setObjectName(QStringLiteral("openCustomEditor"));
  connect(custom, &KitButton::clicked, this, [this] { showCustomEditor(); });
  column->addWidget(custom);

  connect(&state_, &AppState::remoteServiceStatusChanged, this, &SkillStatusView::updateEngine);
  connect(&theme_, &ThemeManager::themeChanged, this, &SkillStatusView::updateEngine);
  SkillCentreParts::followTheme(this, theme_);
  updateEngine();
}

bool SkillStatusView::isConnected() const {
  return state_.remoteServiceStatus() == ServiceStatus::normal;
}

QString SkillStatusView::engineText() const {
  return isConnected() ? QStringLiteral("已连接 · AI 任务执行引擎就绪")
                       : QStringLiteral("未连接 · 请检查网络或登录状态");
}

QString SkillStatusView::badgeText() const {
  return static_cast<StatusBadge*>(badge_)->text();
}

void SkillStatusView::updateEngine() {
  engineLine_->setText(engineText());
  // The cloud is green while connected, gray otherwise.
  static_cast<SkillCentreParts::SymbolTile*>(cloud_)->setTint(
      isConnected() ? SystemColors::forDarkMode(theme_.isDarkMode()).green
                    : theme_.currentTheme().secondaryLabel);
  badge_->updateGeometry();
  badge_->update();
}

QDialog* SkillStatusView::showSkillStore() {
  if (storeSheet_) return storeSheet_;
  auto* sheet = new KitSheet(QString(),
                             {.width = 720,
                              .height = 480,
                              .resizable = true,
                              .padding = 0,
                              .spacing = 0,
                              .holdsWidth = false},
                             this);
  sheet->setObjectName(QStringLiteral("skillStoreSheet"));
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  QVBoxLayout* column = sheet->column();
  column->addWidget(new SkillStoreView(context_, theme_), 1);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(16, 10, 16, 12);
  buttons->addStretch(1);
  auto* done = new KitButton(QStringLiteral("关闭"), KitButton::Kind::secondary);
  done->setObjectName(QStringLiteral("closeSheet"));
  connect(done, &KitButton::clicked, sheet, &QDialog::accept);
  buttons->addWidget(done);
  column->addLayout(buttons);
  storeSheet_ = sheet;
  sheet->open();
  return sheet;
}

QDialog* SkillStatusView::showCustomEditor() {
  auto* form = new CustomSkillForm(context_, {}, this);
  form->open();
  return form;
}
