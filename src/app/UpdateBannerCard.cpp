#include "app/UpdateBannerCard.h"

#include "chat/ui/ElidedLabel.h"
#include "diagnostics/UpdateCheckService.h"
#include "ui/FolderPathSheet.h"
#include "ui/KitLayout.h"
#include "ui/ShellColors.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"

#include <QBoxLayout>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>

namespace {

// Its size hint is the text on one line; a narrower width wraps it (heightForWidth).
class LineText : public QLabel {
 public:
  LineText(const QString& text, QWidget* parent) : QLabel(text, parent) { setWordWrap(true); }

  QSize sizeHint() const override {
    const QMargins around = contentsMargins();
    const int width = fontMetrics().horizontalAdvance(text()) + 2 * margin() + around.left() +
                      around.right() + 1;
    return {width, heightForWidth(width)};
  }
};

}  // namespace

QHBoxLayout* UpdateBannerCard::lineRow(QWidget* card) {
  return kitRow(card, lineMargins, 8);
}

QLabel* UpdateBannerCard::lineText(const QString& text, const QFont& font, QWidget* card) {
  auto* label = new LineText(text, card);
  label->setFont(font);
  return label;
}

void UpdateBannerCard::fitToLine(std::initializer_list<QPushButton*> buttons) {
  for (QPushButton* button : buttons) button->setFixedHeight(lineButtonHeight);
}

UpdateBannerCard::UpdateBannerCard(Shape shape, QWidget* parent) : QWidget(parent), shape_(shape) {
  auto* shadow = new QGraphicsDropShadowEffect(this);
  const bool card = shape == Shape::card;
  const ShellColors& colors = ShellColors::light();
  shadow->setColor(card ? colors.updateCardShadow : colors.updatePillShadow);
  shadow->setBlurRadius(card ? 14 : 10);
  shadow->setOffset(0, card ? 4 : 3);
  setGraphicsEffect(shadow);
  connect(&ThemeManager::shared(), &ThemeManager::themeChanged, this,
          qOverload<>(&QWidget::update));
}

void UpdateBannerCard::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeManager::shared().currentTheme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = shape_ == Shape::card ? 12 : box.height() / 2;
  QPainterPath path;
  path.addRoundedRect(box, radius, radius);
  painter.fillPath(path, theme.background);
  QColor border = shape_ == Shape::card ? theme.accent : theme.primary;
  border.setAlphaF(shape_ == Shape::card ? 0.35 : 0.10);
  painter.setPen(QPen(border, 1));
  painter.drawPath(path);
}

QWidget* UpdateBannerCard::makeSpinner(QWidget* parent) {
  auto* spinner = new SpinnerView(16, ThemeManager::shared().currentTheme().textSecondary, parent);
  spinner->setFixedSize(16, 16);
  return spinner;
}

QShortcut* UpdateBannerCard::wireInstall(QWidget* owner, QPushButton* install,
                                         UpdateCheckService& updater,
                                         std::function<bool()> readyShows) {
  QObject::connect(install, &QPushButton::clicked, owner, [&updater] { updater.installUpdate(); });
  auto* returnKey = new QShortcut(QKeySequence(Qt::Key_Return), owner);
  returnKey->setObjectName(QStringLiteral("update-return-key"));
  // Only while the focus is within the banner: a one-line field elsewhere keeps its Return.
  returnKey->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(returnKey, &QShortcut::activated, owner,
                   [install, readyShows = std::move(readyShows)] {
                     if (readyShows() && install->isEnabled()) install->click();
                   });
  return returnKey;
}

UpdateBannerCard::Notice::Kind UpdateBannerCard::Notice::kindFor(
    const UpdateCheckService& updater) {
  if (updater.refusalNotice()) return Kind::refused;
  if (updater.handedOverPackage() && updater.handOverUnseen() && !updater.handOverNoticeDismissed())
    return Kind::handedOver;
  return Kind::none;
}

UpdateBannerCard::Notice UpdateBannerCard::Notice::build(QBoxLayout* row, QWidget* card,
                                                         UpdateCheckService& updater,
                                                         std::function<Kind()> shown) {
  Notice notice;
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  notice.text = new QLabel(card);
  notice.text->setObjectName(QStringLiteral("update-notice"));
  // Both lines are short fixed texts; the folder line below is cut in the middle instead.
  notice.text->setWordWrap(false);
  notice.text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lines->addWidget(notice.text);
  notice.folder = new ElidedLabel(QString(), notice.text->font(), QColor(), Qt::ElideMiddle, card);
  notice.folder->setObjectName(QStringLiteral("update-notice-folder"));
  lines->addWidget(notice.folder);
  row->addLayout(lines, 1);
  notice.openFolder = new QPushButton(QStringLiteral("打开文件夹"), card);
  notice.openFolder->setObjectName(QStringLiteral("update-open-folder-button"));
  row->addWidget(notice.openFolder);
  notice.retry = new QPushButton(QStringLiteral("重新下载"), card);
  notice.retry->setObjectName(QStringLiteral("update-retry-button"));
  row->addWidget(notice.retry);
  notice.dismiss = new QPushButton(QStringLiteral("知道了"), card);
  notice.dismiss->setObjectName(QStringLiteral("update-dismiss-button"));
  notice.dismiss->setFlat(true);
  notice.dismiss->setCursor(Qt::PointingHandCursor);
  row->addWidget(notice.dismiss);
  // Where no file manager opens it, a sheet says so and shows the path to copy.
  QObject::connect(notice.openFolder, &QPushButton::clicked, card, [&updater, card] {
    if (const auto package = updater.handedOverPackage())
      FolderPathSheet::openOrShow(UpdateCheckService::packageFolder(*package), card);
  });
  QObject::connect(notice.retry, &QPushButton::clicked, card, [&updater] {
    updater.setRefusalNotice(std::nullopt);
    updater.retryDownload();
  });
  QObject::connect(notice.dismiss, &QPushButton::clicked, card,
                   [&updater, shown = std::move(shown)] {
                     const Kind kind = shown();
                     if (kind == Kind::refused) updater.dismissRefusalNotice();
                     if (kind == Kind::handedOver) updater.dismissHandOverNotice();
                   });
  return notice;
}

void UpdateBannerCard::Notice::show(Kind kind, const UpdateCheckService& updater) const {
  openFolder->setVisible(kind == Kind::handedOver);
  folder->setVisible(kind == Kind::handedOver);
  retry->setVisible(kind == Kind::refused && updater.latestVersion().has_value());
  text->setText(kind == Kind::refused ? updater.refusalNotice().value_or(QString())
                                      : UpdateCheckService::handedOverText());
  folder->setText(
      UpdateCheckService::packageFolderText(updater.handedOverPackage().value_or(QString())));
  folder->setFont(text->font());
  const QColor ink = ThemeManager::shared().currentTheme().text;
  folder->setColor(ink);
  QPalette colours = text->palette();
  colours.setColor(QPalette::WindowText, kind == Kind::refused ? QColor(Qt::red) : ink);
  text->setPalette(colours);
}
