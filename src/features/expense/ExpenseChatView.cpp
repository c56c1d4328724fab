#include "features/expense/ExpenseChatView.h"

#include "chat/small/BubbleColumn.h"

#include "features/expense/AutoExpenseService.h"
#include "features/expense/ExpenseBillFormView.h"
#include "features/expense/ExpenseBubble.h"
#include "features/expense/ExpenseErrorBand.h"
#include "features/expense/ExpenseViewKit.h"
#include "features/expense/FormValue.h"
#include "ui/AppFont.h"
#include "ui/KitLaidOut.h"
#include "ui/KitLayout.h"
#include "ui/KitPlainInput.h"
#include "ui/KitPlainLines.h"
#include "ui/KitReturnSends.h"
#include "ui/KitSurface.h"
#include "ui/KitSymbolButton.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

ExpenseChatView::ExpenseChatView(AutoExpenseService& service, QWidget* parent)
    : QWidget(parent), service_(service) {
  setObjectName(QStringLiteral("expenseChat"));
  setMinimumWidth(minimumChatWidth);
  setAutoFillBackground(true);
  auto* column = kitColumn(this, {}, 0);
  column->addWidget(buildHeader());
  column->addWidget(ExpenseViewKit::divider(Qt::Horizontal, this));

  column_ = new BubbleColumn(this, 16, 12);
  scroll_ = column_->scroll();
  rows_ = column_->rows();
  rows_->insertWidget(0, buildIntro());
  column->addWidget(scroll_, 1);
  column->addWidget(buildBanner());
  column->addWidget(ExpenseViewKit::divider(Qt::Horizontal, this));
  column->addWidget(buildComposer());

  connect(&service_, &AutoExpenseService::messagesChanged, this, &ExpenseChatView::syncMessages);
  connect(&service_, &AutoExpenseService::errorMessageChanged, this, &ExpenseChatView::syncBanner);
  connect(&service_, &AutoExpenseService::showPreviewChanged, this, &ExpenseChatView::syncSheet);
  ExpenseColors::followTheme(this, [this] { applyColours(); });
  applyColours();
  syncMessages();
  syncBanner();
  syncSheet();
}

QStringList ExpenseChatView::examples() {
  return {QStringLiteral("报销第 1、2、3 张"), QStringLiteral("全部报销"),
          QStringLiteral("报销勾选的发票")};
}

QWidget* ExpenseChatView::buildHeader() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(16, 12, 16, 12);
  headerSymbol_ = kitSymbol(QStringLiteral("doc.text.magnifyingglass"),
                            ExpenseViewKit::colours().accent, 16, header, 18);
  title_ = kitLabel(QStringLiteral("自动报销"), kitFont(KitTextStyle::headline), {}, header);
  clear_ = new KitSymbolButton(header);
  clear_->setText(QStringLiteral("清空"));
  clear_->setLookSource([] {
    return KitSymbolButton::Look{.symbol = QStringLiteral("eraser"),
                                 .symbolSize = 12,
                                 .font = kitFont(KitTextStyle::callout),
                                 .colour = ExpenseViewKit::colours().secondary,
                                 .height = 22,
                                 .spacing = 4};
  });
  row->addWidget(headerSymbol_);
  row->addWidget(title_);
  row->addStretch();
  row->addWidget(clear_);
  connect(clear_, &QAbstractButton::clicked, this, &ExpenseChatView::clearConversation);
  return header;
}

QWidget* ExpenseChatView::buildIntro() {
  intro_ = new QWidget;
  auto* column = kitColumn(intro_, {0, 24, 0, 24}, 8);
  introText_ = kitLabel(QStringLiteral("上传发票后，在右侧勾选并点「发起报销」，或直接告诉我："),
                        kitFont(KitTextStyle::callout), {}, intro_);
  introText_->setWordWrap(true);
  column->addWidget(introText_);
  for (const QString& example : examples()) {
    auto* button = new KitSymbolButton(intro_);
    button->setText(QStringLiteral("「") + example + QStringLiteral("」"));
    button->setLookSource([] {
      return KitSymbolButton::Look{.font = kitFont(KitTextStyle::callout),
                                   .colour = ExpenseViewKit::colours().accent,
                                   .height = 22,
                                   .leading = true};
    });
    connect(button, &QAbstractButton::clicked, this,
            [this, example] { service_.handleChatInput(example); });
    column->addWidget(button, 0, Qt::AlignLeft);
    exampleButtons_.append(button);
  }
  return intro_;
}

QWidget* ExpenseChatView::buildBanner() {
  banner_ = new ExpenseErrorBand(this);
  connect(banner_, &ExpenseErrorBand::retryRequested, &service_,
          &AutoExpenseService::retryFailedRequest);
  return banner_;
}

QWidget* ExpenseChatView::buildComposer() {
  auto* holder = new QWidget(this);
  auto* row = kitRow(holder, {16, 12, 16, 12}, 10);
  composerBox_ = new KitBox(
      [] {
        return KitBox::Look{.fill = withOpacity(ExpenseViewKit::colours().primary, 0.06),
                            .radius = 10};
      },
      holder);
  auto* inside = new QHBoxLayout(composerBox_);
  inside->setContentsMargins(12, 8, 12, 8);
  input_ = makeKitPlainInput(QStringLiteral("例如：报销第 1、2 张"), composerBox_);
  kitSendOnReturn(input_, [this] { send(); });
  inside->addWidget(input_);
  send_ = new KitSymbolButton(holder);
  send_->setAccessibleName(QStringLiteral("发送"));
  send_->setLookSource([this] {
    const ExpenseColors colours = ExpenseViewKit::colours();
    return KitSymbolButton::Look{.symbol = QStringLiteral("arrow.up.circle.fill"),
                                 .symbolSize = 26,
                                 .font = appFont(26),
                                 .colour = canSend() ? colours.accent : colours.secondary,
                                 .height = 30,
                                 .minWidth = 30};
  });
  row->addWidget(composerBox_, 1);
  row->addWidget(send_, 0, Qt::AlignBottom);
  connect(input_, &QPlainTextEdit::textChanged, this, [this] {
    send_->setEnabled(canSend());
    send_->update();
    fitComposer();
  });
  connect(send_, &QAbstractButton::clicked, this, &ExpenseChatView::send);
  send_->setEnabled(false);
  fitComposer();
  return holder;
}

bool ExpenseChatView::canSend() const {
  return !trimmedFormBlanks(input_->toPlainText()).isEmpty();
}

void ExpenseChatView::send() {
  const QString text = input_->toPlainText();
  input_->clear();
  service_.handleChatInput(text);
}

void ExpenseChatView::clearConversation() {
  service_.setMessages({});
  service_.setErrorMessage(std::nullopt);
}

void ExpenseChatView::fitComposer() {
  kitFitPlainLines(input_, 1, 4, 4);
}

QList<ExpenseBubble*> ExpenseChatView::bubbles() const {
  return kitLaidOut<ExpenseBubble>(rows_);
}

void ExpenseChatView::syncMessages() {
  const QList<ExpenseChatMessage>& messages = service_.messages();
  QHash<QString, ExpenseBubble*> existing;
  for (ExpenseBubble* bubble : bubbles()) existing.insert(bubble->message().id, bubble);
  QWidget* list = scroll_->widget();
  int position = 1;  // after the introduction
  for (const ExpenseChatMessage& message : messages) {
    ExpenseBubble* bubble = existing.take(message.id);
    if (!bubble) bubble = new ExpenseBubble(message, list);
    rows_->insertWidget(position++, bubble);
  }
  for (ExpenseBubble* gone : std::as_const(existing)) {
    rows_->removeWidget(gone);
    gone->deleteLater();
  }
  intro_->setVisible(messages.isEmpty());
  const qsizetype count = messages.size();
  // A new bubble goes to the bottom of the view as it lays out.
  if (count != shownCount_ && count > 0) column_->scrollToBottom();
  shownCount_ = count;
}

void ExpenseChatView::syncBanner() {
  banner_->showError(service_.errorMessage(), service_.canRetryFailedRequest());
}

void ExpenseChatView::syncSheet() {
  if (!service_.showPreview()) {
    if (sheet_ && sheet_->isVisible()) sheet_->reject();
    return;
  }
  if (sheet_ || !service_.form()) return;
  sheet_ = new ExpenseBillFormView(service_, *service_.form(), this);
  sheet_->setAttribute(Qt::WA_DeleteOnClose);
  // However the sheet closes, the preview is over.
  connect(sheet_, &QDialog::finished, this, [this] { service_.setShowPreview(false); });
  sheet_->open();
}

ExpenseBillFormView* ExpenseChatView::sheet() const {
  return sheet_;
}

bool ExpenseChatView::introShown() const {
  return !intro_->isHidden();
}

bool ExpenseChatView::bannerShown() const {
  return !banner_->isHidden();
}

QString ExpenseChatView::bannerText() const {
  return banner_->text();
}

KitButton* ExpenseChatView::retryButton() const {
  return banner_->retryButton();
}

void ExpenseChatView::applyColours() {
  const ExpenseColors colours = ExpenseViewKit::colours();
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, colours.textBackground);
  setPalette(palette);
  kitSetSymbol(headerSymbol_, QStringLiteral("doc.text.magnifyingglass"), colours.accent, 16, 18);
  kitSetTextColour(title_, colours.text);
  kitSetTextColour(introText_, colours.secondary);
  kitSetTextColour(input_, colours.text);
}
