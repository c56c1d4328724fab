#include "account/FeishuLoginPanel.h"

#include "account/FeishuQRCodeView.h"
#include "account/LoginActionButton.h"
#include "account/LoginFieldBox.h"
#include "account/LoginLabel.h"
#include "core/ConfigManager.h"
#include "core/MainThreadCheck.h"
#include "core/TrimSpacesAndTabs.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/LoginColors.h"
#include "ui/WithOpacity.h"

#include <QHideEvent>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

using QRKind = FeishuQRLoginStatus::Kind;

// A symbol over a text, centred in a box of the given height and 200 wide.
QWidget* qrNotice(const QString& symbol, int symbolSize, const QColor& symbolColor, QLabel* text,
                  int height, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setFixedSize(FeishuQRCodeView::side, height);
  auto* column = kitColumn(box, {}, 8);
  column->addStretch();
  auto* icon = new QLabel(box);
  icon->setPixmap(Icons::pixmap(symbol, symbolColor, symbolSize, box->devicePixelRatioF()));
  column->addWidget(icon, 0, Qt::AlignHCenter);
  text->setParent(box);
  column->addWidget(text);
  column->addStretch();
  return box;
}

}  // namespace

FeishuLoginPanel::FeishuLoginPanel(FeishuQRLoginManager& manager, ConfigManager& config,
                                   const Clock& clock, SuccessHandler onSuccess,
                                   CountdownBadge::DelayScheduler badgeScheduler, QWidget* parent)
    : QWidget(parent),
      manager_(manager),
      config_(config),
      clock_(clock),
      onSuccess_(std::move(onSuccess)),
      badgeScheduler_(std::move(badgeScheduler)) {
  auto* column = kitColumn(this, {}, 16);

  codeBox_ = new LoginFieldBox(this);
  codeField_ = new QLineEdit(codeBox_);
  codeField_->setObjectName(QStringLiteral("tenant-code-field"));
  codeField_->setFrame(false);
  codeField_->setFont(appFont(13));
  codeField_->setPlaceholderText(QStringLiteral("企业代码"));
  QPalette fieldPalette = codeField_->palette();
  fieldPalette.setColor(QPalette::Base, Qt::transparent);
  fieldPalette.setColor(QPalette::Text, LoginColors::light().ink);
  fieldPalette.setColor(QPalette::PlaceholderText, LoginColors::light().subtitle);
  codeField_->setPalette(fieldPalette);
  codeBox_->row()->addWidget(codeField_);
  column->addWidget(codeBox_);

  qrArea_ = new QWidget(this);
  qrArea_->setObjectName(QStringLiteral("qr-area"));
  qrLayout_ = kitColumn(qrArea_, {}, 8);
  column->addWidget(qrArea_, 0, Qt::AlignHCenter);

  button_ = new LoginActionButton(QString(), appLabelFont(14, QFont::DemiBold),
                                  LoginFieldBox::height, 10, this);
  button_->setObjectName(QStringLiteral("qr-button"));
  column->addWidget(button_);

  connect(codeField_, &QLineEdit::returnPressed, this, &FeishuLoginPanel::startLogin);
  connect(codeField_, &QLineEdit::textChanged, this, &FeishuLoginPanel::refreshButton);
  connect(button_, &QAbstractButton::clicked, this, &FeishuLoginPanel::startLogin);
  connect(&manager_, &FeishuQRLoginManager::statusChanged, this, &FeishuLoginPanel::showStatus);
  connect(&manager_, &FeishuQRLoginManager::qrImageChanged, this, [this] {
    for (auto* view : qrArea_->findChildren<FeishuQRCodeView*>())
      view->setImage(manager_.qrImage());
  });
  showStatus();
}

FeishuLoginPanel::~FeishuLoginPanel() {
  // Going away with the window (after a login, or on a tab change) ends the running login.
  if (isVisible()) manager_.cancel();
}

QString FeishuLoginPanel::buttonTitle(const FeishuQRLoginStatus& status) {
  switch (status.kind()) {
    case QRKind::waitingForScan:
    case QRKind::expired:
      return QStringLiteral("刷新二维码");
    case QRKind::failed:
      return QStringLiteral("重新获取");
    case QRKind::loading:
      return QStringLiteral("获取中…");
    case QRKind::idle:
    case QRKind::scanning:
    case QRKind::success:
      break;
  }
  return QStringLiteral("获取二维码");
}

void FeishuLoginPanel::startLogin() {
  VELTO_EXPECT_MAIN_THREAD();
  const QString code = trimmedSpacesAndTabs(codeField_->text());
  if (code.isEmpty()) return;
  // The result is handed on even when the panel has gone meanwhile: the manager's
  // confirmation that crossed a cancel still signs in.
  manager_.start(code, [&config = config_, onSuccess = onSuccess_,
                        code](const FeishuQRLoginManager::LoginResult& result) {
    const auto* data = std::get_if<OAuthData>(&result);
    if (!data) return;
    config.setTenantCode(code);
    config.save();
    if (onSuccess) onSuccess(*data);
  });
}

void FeishuLoginPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (manager_.status().kind() == QRKind::success) manager_.cancel();
}

void FeishuLoginPanel::hideEvent(QHideEvent* event) {
  // A minimised window keeps its login; only leaving the card ends it.
  if (!event->spontaneous()) manager_.cancel();
  QWidget::hideEvent(event);
}

void FeishuLoginPanel::showStatus() {
  const FeishuQRLoginStatus status = manager_.status();
  const QRKind kind = status.kind();
  codeBox_->setVisible(kind == QRKind::idle || kind == QRKind::loading || kind == QRKind::failed ||
                       kind == QRKind::expired);
  codeBox_->setEnabled(kind != QRKind::loading);
  button_->setVisible(kind != QRKind::scanning && kind != QRKind::success);

  // The area is rebuilt per status; a replaced badge takes its countdown with it.
  for (auto* badge : qrArea_->findChildren<CountdownBadge*>()) badge->stop();
  while (QLayoutItem* item = qrLayout_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  switch (kind) {
    case QRKind::waitingForScan: {
      auto* code = new FeishuQRCodeView(FeishuQRCodeView::Look::code, qrArea_);
      code->setImage(manager_.qrImage());
      qrLayout_->addWidget(code, 0, Qt::AlignHCenter);
      auto* badge = new CountdownBadge(
          status.expiresAt(), [manager = &manager_] { manager->cancel(); }, clock_, badgeScheduler_,
          qrArea_);
      badge->setObjectName(QStringLiteral("countdown-badge"));
      qrLayout_->addWidget(badge, 0, Qt::AlignHCenter);
      // Shown now, not on the next turn of the event loop, so its first tick comes at once.
      if (isVisible()) badge->show();
      break;
    }
    case QRKind::scanning: {
      auto* code = new FeishuQRCodeView(FeishuQRCodeView::Look::confirming, qrArea_);
      code->setImage(manager_.qrImage());
      qrLayout_->addWidget(code, 0, Qt::AlignHCenter);
      break;
    }
    case QRKind::loading:
      qrLayout_->addWidget(new FeishuQRCodeView(FeishuQRCodeView::Look::fetching, qrArea_), 0,
                           Qt::AlignHCenter);
      break;
    case QRKind::failed: {
      auto* text =
          LoginLabel::make(status.message(), appFont(12), LoginColors::light().mutedText, qrArea_);
      text->setObjectName(QStringLiteral("qr-failure"));
      qrLayout_->addWidget(qrNotice(QStringLiteral("exclamationmark.circle"), 28,
                                    withOpacity(LoginColors::light().errorRed, 0.7), text, 120,
                                    qrArea_));
      break;
    }
    case QRKind::expired: {
      auto* text = LoginLabel::make(QStringLiteral("二维码已过期"), appLabelFont(13),
                                    LoginColors::light().mutedText, qrArea_);
      text->setObjectName(QStringLiteral("qr-expired"));
      qrLayout_->addWidget(qrNotice(QStringLiteral("qrcode"), 36, LoginColors::light().expiredGlyph,
                                    text, FeishuQRCodeView::side, qrArea_));
      break;
    }
    case QRKind::idle:
    case QRKind::success:
      break;
  }
  qrArea_->setVisible(qrLayout_->count() > 0);
  refreshButton();
}

void FeishuLoginPanel::refreshButton() {
  const FeishuQRLoginStatus& status = manager_.status();
  const bool loading = status.kind() == QRKind::loading;
  button_->setText(buttonTitle(status));
  button_->setBusy(loading);
  button_->setDimmed(codeField_->text().isEmpty());
  button_->setEnabled(!codeField_->text().isEmpty() && !loading);
  button_->update();
}
