#include "features/preview/PreviewNoticeBar.h"

#include "features/preview/PreviewViewKit.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/KitSymbolButton.h"
#include "ui/SemanticColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

PreviewNoticeBar::PreviewNoticeBar(ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      symbol_(kitSymbol(this)),
      text_(kitLabel({}, kitFont(KitTextStyle::footnote), {}, this)),
      full_(new KitSymbolButton(this)) {
  auto* row = kitRow(this, {14, 7, 14, 7}, 6);
  row->addWidget(symbol_);
  row->addWidget(text_, 1);
  full_->setText(QStringLiteral("打开完整文件"));
  full_->setLookSource([this] {
    KitSymbolButton::Look look;
    look.font = appFont(10, QFont::Medium);
    look.colour = theme_.currentTheme().primary;
    look.height = 18;
    return look;
  });
  connect(full_, &KitSymbolButton::clicked, this, &PreviewNoticeBar::openFullFile);
  row->addWidget(full_);
  connect(&theme_, &ThemeManager::themeChanged, this, &PreviewNoticeBar::applyTheme);
}

void PreviewNoticeBar::present(const QString& symbol, const QString& text, bool offersWholeFile) {
  symbolName_ = symbol;
  text_->setText(text);
  full_->setVisible(offersWholeFile);
  applyTheme();
  setVisible(!text.isEmpty());
}

QString PreviewNoticeBar::text() const {
  return text_->text();
}

QWidget* PreviewNoticeBar::openFullButton() const {
  return full_;
}

void PreviewNoticeBar::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), withOpacity(theme_.currentTheme().primary, 0.07));
}

void PreviewNoticeBar::applyTheme() {
  const QColor color = SemanticColors::forDarkMode(theme_.isDarkMode()).textSecondary;
  if (!symbolName_.isEmpty()) kitSetSymbol(symbol_, symbolName_, color, 11);
  kitSetTextColour(text_, color);
  update();
}
