#include "features/dataanalysis/DAChatBubble.h"
#include "features/dataanalysis/DAViewKit.h"

#include "chat/render/ChatMarkdownView.h"
#include "chat/render/MarkdownReply.h"
#include "features/dataanalysis/DAChatViewModel.h"
#include "features/dataanalysis/DAStepRow.h"
#include "ui/AppFont.h"
#include "ui/DataAnalysisColors.h"
#include "ui/Icons.h"
#include "ui/KitLaidOut.h"
#include "ui/KitLayout.h"
#include "ui/KitSymbolButton.h"
#include "ui/KitText.h"
#include "ui/SpinnerView.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int kUserPadX = 12;
constexpr int kUserPadY = 8;

// A follow-up under an answer: its symbol and title in the accent on a faint accent face. The
// button sizes itself when its look is set, so a new title sets the look again.
void setResultAction(KitSymbolButton* button, const QString& icon, const QString& title) {
  button->setText(title);
  button->setAccessibleName(title);
  button->setLookSource([button, icon] {
    const DataAnalysisColors colours = DAViewKit::colours();
    const QColor tint = button->isEnabled() ? colours.accent : withOpacity(colours.secondary, 0.6);
    return KitSymbolButton::Look{.symbol = icon,
                                 .symbolSize = 11,
                                 .font = appFont(12),
                                 .colour = tint,
                                 .padX = 10,
                                 .height = 24,
                                 .spacing = 4,
                                 .face = withOpacity(tint, 0.10),
                                 .radius = 8};
  });
}

}  // namespace

DAChatBubble::DAChatBubble(const DAChatMessage& message, DAChatViewModel& model, QWidget* parent)
    : QWidget(parent), message_(message), model_(model) {
  if (message_.role == DAChatMessage::Role::user) {
    auto* row = kitRow(this, {60, 0, 0, 0}, 0);
    userText_ = new QLabel(this);
    userText_->setTextFormat(Qt::PlainText);
    userText_->setWordWrap(true);
    userText_->setFont(appFont(13));
    userText_->setContentsMargins(kUserPadX, kUserPadY, kUserPadX, kUserPadY);
    row->addStretch();
    row->addWidget(userText_);
  } else {
    buildAssistant();
  }
  DataAnalysisColors::followTheme(this, [this] { refresh(); });
  connect(&model_, &DAChatViewModel::isExportingDocChanged, this, &DAChatBubble::refresh);
  refresh();
}

void DAChatBubble::buildAssistant() {
  auto* row = kitRow(this, {0, 0, 40, 0}, 10);
  auto* mark = new QLabel(this);
  mark->setObjectName(QStringLiteral("assistantMark"));
  mark->setFixedWidth(20);
  mark->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  mark->setContentsMargins(0, 4, 0, 0);
  row->addWidget(mark, 0, Qt::AlignTop);

  auto* column = kitColumn(nullptr, {}, 0);
  waiting_ = new QWidget(this);
  auto* waitingRow = kitRow(waiting_, {0, 6, 0, 6}, 6);
  auto* spinner = new SpinnerView(12, DAViewKit::colours().secondary, waiting_);
  auto* waitingText = new QLabel(QStringLiteral("分析中…"), waiting_);
  waitingText->setObjectName(QStringLiteral("waitingText"));
  waitingText->setFont(appFont(12));
  waitingRow->addWidget(spinner);
  waitingRow->addWidget(waitingText);
  waitingRow->addStretch();
  column->addWidget(waiting_);

  steps_ = kitColumn(nullptr, {}, 0);
  column->addLayout(steps_);

  answerBox_ = new QWidget(this);
  auto* answerColumn = new QVBoxLayout(answerBox_);
  answerColumn->setSpacing(0);
  answer_ = new ChatMarkdownView(answerBox_);
  answerColumn->addWidget(answer_);
  column->addWidget(answerBox_);

  actions_ = new QWidget(this);
  auto* actionRow = kitRow(actions_, {0, 8, 0, 0}, 8);
  export_ = new KitSymbolButton(actions_);
  presentation_ = new KitSymbolButton(actions_);
  setResultAction(presentation_, QStringLiteral("rectangle.on.rectangle.angled"),
                  QStringLiteral("做成PPT"));
  actionRow->addWidget(export_);
  actionRow->addWidget(presentation_);
  actionRow->addStretch();
  column->addWidget(actions_);
  row->addLayout(column, 1);

  connect(export_, &QAbstractButton::clicked, this,
          [this] { model_.exportToCloudDoc(message_.text, exportTitle(message_)); });
  connect(presentation_, &QAbstractButton::clicked, this,
          [this] { model_.makePresentation(message_.text); });
}

std::optional<QString> DAChatBubble::exportTitle(const DAChatMessage& message) {
  for (qsizetype i = message.steps.size() - 1; i >= 0; --i)
    if (!message.steps.at(i).summary.isEmpty()) return message.steps.at(i).summary;
  return std::nullopt;
}

void DAChatBubble::setMessage(const DAChatMessage& message) {
  if (message == message_) return;
  message_ = message;
  refresh();
}

QList<DAStepRow*> DAChatBubble::stepRows() const {
  return kitLaidOut<DAStepRow>(steps_);
}

bool DAChatBubble::waitingShown() const {
  return waiting_ && !waiting_->isHidden();
}

bool DAChatBubble::actionsShown() const {
  return actions_ && !actions_->isHidden();
}

void DAChatBubble::renderAnswer() {
  const bool dark = DAViewKit::colours().isDark;
  if (renderedText_ == message_.text && renderedDark_ == dark && !renderedText_.isNull()) return;
  renderedText_ = message_.text;
  renderedDark_ = dark;
  // The renderer's basic look at a 14-point base.
  answer_->setPrepared(
      MarkdownReply::rendered(message_.text, MarkdownReply::themeAtBodySize(dark, 14)));
}

void DAChatBubble::refresh() {
  const DataAnalysisColors colours = DAViewKit::colours();
  if (userText_) {
    userText_->setText(message_.text);
    kitSetTextColour(userText_, colours.text);
    update();
    return;
  }
  if (auto* mark = findChild<QLabel*>(QStringLiteral("assistantMark")))
    mark->setPixmap(
        Icons::pixmap(QStringLiteral("chart.bar.xaxis"), colours.accent, 13, devicePixelRatioF()));
  if (auto* waitingText = findChild<QLabel*>(QStringLiteral("waitingText")))
    kitSetTextColour(waitingText, colours.orange);
  if (auto* spinner = waiting_->findChild<SpinnerView*>()) spinner->setColor(colours.secondary);
  waiting_->setVisible(message_.isLoading && message_.steps.isEmpty());

  // Rows follow the steps by id: a kept id keeps its row and its fold state.
  QHash<QUuid, DAStepRow*> kept;
  while (steps_->count() > 0) delete steps_->takeAt(0);
  for (const DAStep& step : message_.steps) {
    DAStepRow* row = rows_.take(step.id);
    if (row)
      row->setStep(step);
    else
      row = new DAStepRow(step, this);
    kept.insert(step.id, row);
    steps_->addWidget(row);
  }
  qDeleteAll(rows_);
  rows_ = kept;

  const bool hasText = !message_.text.isEmpty();
  answerBox_->setVisible(hasText);
  if (hasText) {
    answerBox_->layout()->setContentsMargins(0, message_.steps.isEmpty() ? 4 : 10, 0, 4);
    renderAnswer();
  }
  actions_->setVisible(hasText && !message_.isLoading && !message_.steps.isEmpty());
  const bool exporting = model_.isExportingDoc();
  export_->setEnabled(!exporting);
  setResultAction(export_, QStringLiteral("doc.badge.plus"),
                  exporting ? QStringLiteral("生成中…") : QStringLiteral("生成云文档"));
}

void DAChatBubble::paintEvent(QPaintEvent*) {
  if (!userText_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath face;
  face.addRoundedRect(QRectF(userText_->geometry()), 12, 12);
  painter.fillPath(face, withOpacity(DAViewKit::colours().accent, 0.12));
}
