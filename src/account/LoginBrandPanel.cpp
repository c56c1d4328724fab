#include "account/LoginBrandPanel.h"

#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/LoginColors.h"
#include "ui/RoundedFill.h"
#include "ui/ShadowToken.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kBrandInset = 40;
constexpr int kAppIconSide = 64;
// Room around the icon for its shadow.
constexpr int kAppIconMargin = 22;

QLabel* brandText(const QString& text, const QFont& font, qreal whiteAlpha, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, withOpacity(LoginColors::light().brandText, whiteAlpha));
  label->setPalette(palette);
  return label;
}

// The app's icon, the desktop's own artwork, on a tile of 64 points with a soft shadow below it
// (black at 30 %, six points down).
QPixmap appIcon(qreal devicePixelRatio) {
  const int margin = kAppIconMargin;
  const int side = kAppIconSide + 2 * margin;
  QPixmap pixmap(QSize(side, side) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF tile(margin, margin, kAppIconSide, kAppIconSide);
  ShadowToken{LoginColors::light().appIconShadow, 16, 0, 6}.paint(painter, tile, 14);
  Icons::paintAppIcon(painter, tile);
  return pixmap;
}

}  // namespace

LoginBrandPanel::LoginBrandPanel(QWidget* parent) : QWidget(parent) {
  setFixedWidth(width);
  // The icon's picture carries its shadow margin, which reaches into the column's inset; the
  // texts below are indented by it again.
  auto* column =
      kitColumn(this, {kBrandInset - kAppIconMargin, kBrandInset, kBrandInset, kBrandInset}, 0);
  column->addStretch(1);

  auto* icon = new QLabel(this);
  icon->setPixmap(appIcon(devicePixelRatioF()));
  column->addWidget(icon, 0, Qt::AlignLeft);
  column->addSpacing(28 - kAppIconMargin);
  auto* texts = kitColumn(nullptr, {kAppIconMargin, 0, 0, 0}, 0);
  texts->addWidget(brandText(QStringLiteral("Velto"), appLabelFont(32, QFont::Bold), 1, this));
  texts->addSpacing(8);
  texts->addWidget(brandText(QStringLiteral("你的 AI 工作助手"), appLabelFont(15), 0.55, this));
  texts->addSpacing(40);

  static const QList<std::pair<const char*, const char*>> features = {
      {"doc.richtext", "一句话生成 PPT、文档与表格"},
      {"paintbrush.pointed", "设计创作：海报、服装、商品图"},
      {"chart.bar.xaxis", "数据分析与经营洞察，问一句出结论"},
      {"link", "打通飞书审批、日历、文档与提醒"},
      {"brain", "内置 CSO / CMO / CDO 行业专家"},
  };
  const QColor symbolColor = withOpacity(LoginColors::light().accent, 0.8);
  for (qsizetype i = 0; i < features.size(); ++i) {
    if (i > 0) texts->addSpacing(14);
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    auto* symbol = new QLabel(this);
    symbol->setFixedWidth(20);
    symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    symbol->setPixmap(Icons::pixmap(QString::fromLatin1(features[i].first), symbolColor, 13,
                                    devicePixelRatioF()));
    symbol->setContentsMargins(0, 3, 0, 0);
    auto* text = brandText(QString::fromUtf8(features[i].second), appLabelFont(12), 0.65, this);
    text->setWordWrap(true);
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addWidget(text, 1, Qt::AlignTop);
    texts->addLayout(row);
  }
  column->addLayout(texts);
  column->addStretch(1);
}

void LoginBrandPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
  gradient.setColorAt(0, LoginColors::light().brandGradientStart);
  gradient.setColorAt(1, LoginColors::light().brandGradientEnd);
  painter.fillRect(rect(), gradient);
  const QPointF centre = QRectF(rect()).center();
  painter.setPen(Qt::NoPen);
  painter.setBrush(LoginColors::light().brandGlow);
  painter.drawEllipse(centre + QPointF(-60, -80), 160, 160);
  painter.setBrush(withOpacity(LoginColors::light().accent, 0.12));
  painter.drawEllipse(centre + QPointF(80, 120), 100, 100);
}
