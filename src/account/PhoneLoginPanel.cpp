#include "account/PhoneLoginPanel.h"

#include "account/LoginActionButton.h"
#include "account/LoginErrorText.h"
#include "account/LoginFieldBox.h"
#include "account/LoginLabel.h"
#include "account/SendCodeButton.h"
#include "core/Guarded.h"
#include "core/MainThreadCheck.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/LoginColors.h"
#include "ui/WithOpacity.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kPhoneDigits = 11;
constexpr int kCodeDigits = 6;

QLineEdit* plainField(const QString& placeholder, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setFrame(false);
  field->setFont(appFont(13));
  field->setPlaceholderText(placeholder);
  QPalette palette = field->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Text, LoginColors::light().ink);
  palette.setColor(QPalette::PlaceholderText, LoginColors::light().subtitle);
  field->setPalette(palette);
  return field;
}

std::shared_ptr<void> startQtTimer(std::chrono::milliseconds interval, std::function<void()> tick) {
  // Deleted later: the last tick may release its own timer.
  std::shared_ptr<QTimer> timer(new QTimer, [](QTimer* t) {
    t->stop();
    t->deleteLater();
  });
  timer->setInterval(interval);
  QObject::connect(timer.get(), &QTimer::timeout, std::move(tick));
  timer->start();
  return timer;
}

}  // namespace

PhoneLoginPanel::PhoneLoginPanel(ServerlessAPIClient& client, SuccessHandler onSuccess,
                                 RepeatingTimer timer, QWidget* parent)
    : QWidget(parent),
      client_(client),
      onSuccess_(std::move(onSuccess)),
      makeTimer_(timer ? std::move(timer) : RepeatingTimer(startQtTimer)) {
  auto* column = kitColumn(this, {}, 14);

  auto* phoneRow = new QHBoxLayout();
  phoneRow->setSpacing(8);
  auto* phoneBox = new LoginFieldBox(this);
  auto* prefix = new QLabel(QStringLiteral("+86"), phoneBox);
  prefix->setFont(appLabelFont(13));
  QPalette prefixPalette = prefix->palette();
  prefixPalette.setColor(QPalette::WindowText, LoginColors::light().mutedText);
  prefix->setPalette(prefixPalette);
  auto* divider = new QFrame(phoneBox);
  divider->setFixedSize(1, 16);
  divider->setAutoFillBackground(true);
  QPalette dividerPalette = divider->palette();
  dividerPalette.setColor(QPalette::Window, LoginColors::light().fieldBorder);
  divider->setPalette(dividerPalette);
  phoneField_ = plainField(QStringLiteral("手机号"), phoneBox);
  phoneField_->setObjectName(QStringLiteral("phone-field"));
  phoneBox->row()->addWidget(prefix);
  phoneBox->row()->addWidget(divider);
  phoneBox->row()->addWidget(phoneField_, 1);
  sendCodeButton_ = new SendCodeButton(this);
  sendCodeButton_->setObjectName(QStringLiteral("send-code-button"));
  phoneRow->addWidget(phoneBox, 1);
  phoneRow->addWidget(sendCodeButton_);
  column->addLayout(phoneRow);

  codeBox_ = new LoginFieldBox(this);
  codeField_ = plainField(QStringLiteral("6 位验证码"), codeBox_);
  codeField_->setObjectName(QStringLiteral("code-field"));
  codeBox_->row()->addWidget(codeField_);
  column->addWidget(codeBox_);

  loginButton_ = new LoginActionButton(QStringLiteral("登录"), appLabelFont(14, QFont::DemiBold),
                                       LoginFieldBox::height, 10, this);
  loginButton_->setObjectName(QStringLiteral("login-button"));
  column->addWidget(loginButton_);

  errorRow_ = new QWidget(this);
  auto* errorLayout = kitRow(errorRow_, {}, 6);
  errorIcon_ = new QLabel(errorRow_);
  errorIcon_->setPixmap(Icons::pixmap(QStringLiteral("exclamationmark.circle"),
                                      withOpacity(LoginColors::light().errorRed, 0.75), 11,
                                      devicePixelRatioF()));
  errorText_ = LoginLabel::make(QString(), appFont(12),
                                withOpacity(LoginColors::light().errorRed, 0.75), errorRow_);
  errorText_->setObjectName(QStringLiteral("error-text"));
  errorLayout->addStretch();
  errorLayout->addWidget(errorIcon_);
  errorLayout->addWidget(errorText_);
  errorLayout->addStretch();
  column->addWidget(errorRow_);

  connect(phoneField_, &QLineEdit::textChanged, this, [this] {
    setErrorMessage(std::nullopt);
    refresh();
  });
  connect(codeField_, &QLineEdit::textChanged, this, [this] {
    setErrorMessage(std::nullopt);
    refresh();
  });
  setErrorMessage(std::nullopt);
  connect(codeField_, &QLineEdit::returnPressed, this, &PhoneLoginPanel::submitIfValid);
  connect(sendCodeButton_, &QAbstractButton::clicked, this, &PhoneLoginPanel::sendCode);
  connect(loginButton_, &QAbstractButton::clicked, this, &PhoneLoginPanel::submitLogin);
  refresh();
}

PhoneLoginPanel::~PhoneLoginPanel() {
  stopTimer();
}

QStringList PhoneLoginPanel::digitCharacters(const QString& text) {
  // Whole characters, so that a digit outside the basic plane or one with a combining mark
  // counts once.
  QStringList result;
  QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  while (boundaries.toNextBoundary() != -1) {
    const qsizetype end = boundaries.position();
    const QString character = text.mid(start, end - start);
    start = end;
    const char32_t first = character.toUcs4().value(0);
    const QChar::Category category = QChar::category(first);
    if (category == QChar::Number_DecimalDigit || category == QChar::Number_Letter ||
        category == QChar::Number_Other)
      result.append(character);
  }
  return result;
}

QString PhoneLoginPanel::digits(const QString& text) {
  return digitCharacters(text).join(QString());
}

bool PhoneLoginPanel::isPhoneValid() const {
  const QStringList phone = digitCharacters(phoneField_->text());
  return phone.size() == kPhoneDigits && phone.front() == QLatin1String("1");
}

bool PhoneLoginPanel::isCodeValid() const {
  return digitCharacters(codeField_->text()).size() == kCodeDigits;
}

bool PhoneLoginPanel::canSendCode() const {
  return isPhoneValid() && countdown_ == 0 && !isSending_;
}

bool PhoneLoginPanel::isLoginAllowed() const {
  return isPhoneValid() && isCodeValid() && !isLoggingIn_;
}

QString PhoneLoginPanel::sendCodeTitle() const {
  if (countdown_ < 1) return QStringLiteral("发送验证码");
  return QStringLiteral("重新发送(%1s)").arg(countdown_);
}

void PhoneLoginPanel::sendCode() {
  VELTO_EXPECT_MAIN_THREAD();
  if (!canSendCode()) return;
  setErrorMessage(std::nullopt);
  isSending_ = true;
  refresh();
  client_.sendPhoneCode(digits(phoneField_->text()),
                        guarded(this, [this](const auto& result) { onSendCodeResult(result); }));
}

void PhoneLoginPanel::onSendCodeResult(
    const ServerlessAPIClient::APIResult<std::monostate>& result) {
  isSending_ = false;
  if (const auto error = LoginErrorText::of(result)) {
    setErrorMessage(*error);
  } else {
    codeSent_ = true;
    startCountdown();
  }
  refresh();
}

void PhoneLoginPanel::startCountdown() {
  countdown_ = resendSeconds;
  timer_.reset();
  timer_ = makeTimer_(std::chrono::seconds(1), guarded(this, [this] { tick(); }));
}

void PhoneLoginPanel::tick() {
  if (countdown_ > 0) --countdown_;
  if (countdown_ == 0) timer_.reset();
  refresh();
}

void PhoneLoginPanel::stopTimer() {
  timer_.reset();
}

void PhoneLoginPanel::submitLogin() {
  VELTO_EXPECT_MAIN_THREAD();
  if (!isPhoneValid() || !isCodeValid()) return;
  if (isLoggingIn_) return;
  setErrorMessage(std::nullopt);
  isLoggingIn_ = true;
  refresh();
  // A login that succeeds after the panel has gone still signs the user in.
  client_.phoneVerifyLogin(digits(phoneField_->text()), digits(codeField_->text()), std::nullopt,
                           [self = QPointer(this), onSuccess = onSuccess_](const auto& result) {
                             if (self) {
                               self->onLoginResult(result);
                             } else if (const auto* data = std::get_if<OAuthData>(&result)) {
                               if (onSuccess) onSuccess(*data);
                             }
                           });
}

void PhoneLoginPanel::onLoginResult(const ServerlessAPIClient::APIResult<OAuthData>& result) {
  isLoggingIn_ = false;
  if (const auto error = LoginErrorText::of(result)) {
    setErrorMessage(*error);
    refresh();
    return;
  }
  refresh();
  if (onSuccess_) onSuccess_(std::get<OAuthData>(result));
}

void PhoneLoginPanel::submitIfValid() {
  if (isLoginAllowed()) submitLogin();
}

void PhoneLoginPanel::hideEvent(QHideEvent* event) {
  // A minimised window keeps its countdown; only leaving the card ends it.
  if (!event->spontaneous()) stopTimer();
  QWidget::hideEvent(event);
}

void PhoneLoginPanel::setErrorMessage(const std::optional<QString>& message) {
  errorMessage_ = message;
  errorText_->setText(message.value_or(QString()));
  errorRow_->setVisible(message.has_value());
}

void PhoneLoginPanel::refresh() {
  sendCodeButton_->setText(sendCodeTitle());
  sendCodeButton_->setSending(isSending_);
  sendCodeButton_->setEnabled(canSendCode());
  sendCodeButton_->updateGeometry();
  codeBox_->setEnabled(codeSent_);
  loginButton_->setBusy(isLoggingIn_);
  loginButton_->setDimmed(!isLoginAllowed());
  loginButton_->setEnabled(isLoginAllowed());
}
