#include "chat/ui/BatchStopButton.h"

#include "chat/engine/ChatEngine.h"
#include "chat/ui/ChatCardColors.h"
#include "chat/ui/ChatRowContext.h"
#include "chat/ui/ElidedLabel.h"
#include "chat/ui/SymbolGlyph.h"
#include "core/Guarded.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/KitLayoutClear.h"
#include "ui/KitRowButton.h"
#include "ui/KitText.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>

BatchStopButton::BatchStopButton(std::optional<QString> sessionId, const ChatRowContext& context,
                                 QWidget* parent)
    : QWidget(parent), sessionId_(std::move(sessionId)), context_(context) {
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  connect(&context_.theme, &ThemeManager::themeChanged, this, &BatchStopButton::rebuild);
  rebuild();
}

void BatchStopButton::stop() {
  if (phase_ != Phase::idle) return;
  if (!sessionId_ || sessionId_->isEmpty() || !context_.engine) {
    finish(QStringLiteral("没找到这个会话"));
    return;
  }
  phase_ = Phase::stopping;
  rebuild();
  context_.engine->stopBatch(*sessionId_,
                             guarded(this, [this](const QString& text) { finish(text); }));
}

void BatchStopButton::finish(const QString& message) {
  phase_ = Phase::done;
  message_ = message;
  rebuild();
}

void BatchStopButton::rebuild() {
  kitRetireWidget(layout_, content_);
  const ChatCardColors colors = ChatCardColors::of(context_.theme);
  const QColor grey = colors.semantic.textSecondary;
  const QFont font = appFont(15);
  const auto text = [&](const QString& value, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    label->setFont(font);
    kitSetTextColour(label, grey);
    return label;
  };
  switch (phase_) {
    case Phase::idle: {
      auto* button = new KitRowButton(this);
      button->setObjectName(QStringLiteral("batchStop"));
      button->row()->addWidget(
          new SymbolGlyph(QStringLiteral("stop.circle"), grey, 14, 16, button));
      button->row()->addWidget(text(QStringLiteral("停止这批"), button));
      button->setToolTip(
          QStringLiteral("停下这次文件夹批量处理：没开跑的立刻停住；已经在跑的那几项停不下来"));
      connect(button, &KitRowButton::clicked, this, &BatchStopButton::stop);
      content_ = button;
      break;
    }
    case Phase::stopping: {
      content_ = new QWidget(this);
      auto* row = kitRow(content_, {}, 4);
      row->addWidget(new SpinnerView(11, grey, content_));
      row->addWidget(text(QStringLiteral("正在停…"), content_));
      break;
    }
    case Phase::done: {
      content_ = new QWidget(this);
      auto* row = kitRow(content_, {}, 4);
      row->addWidget(new SymbolGlyph(QStringLiteral("stop.circle"), grey, 14, 16, content_));
      row->addWidget(new ElidedLabel(message_, font, grey, Qt::ElideRight, content_), 1);
      break;
    }
  }
  layout_->addWidget(content_);
}
