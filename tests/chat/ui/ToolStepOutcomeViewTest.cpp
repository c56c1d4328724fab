// A reply whose local file call this machine refused, as the reply view draws it: the step
// says it was refused and why, to the eye and to assistive technology, in both themes. With
// VELTO_SCREENSHOT_DIR set the reply is also drawn there, light and dark.
#include "chat/engine/ActionScope.h"
#include "chat/engine/ChatMessage.h"
#include "chat/engine/LocalToolOutcome.h"
#include "chat/engine/SessionFolderAnswer.h"
#include "chat/engine/ToolDisplay.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/ui/AssistantReplyView.h"
#include "chat/ui/ChatRowContext.h"
#include "chat/ui/InlineToolStepRow.h"
#include "platform/SettingsStore.h"
#include "support/Screenshots.h"
#include "support/TestEnvironment.h"
#include "ui/FakeSystemAppearance.h"
#include "ui/ThemeManager.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>

#include "ReplyViewFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// What an assistive reader hears from the widget and those below it, shown ones only.
void stepOutcomeHeard(QAccessibleInterface* node, QStringList& lines, int depth = 0) {
  if (!node || depth > 40 || (depth > 0 && node->state().invisible)) return;
  const QString name = node->text(QAccessible::Name);
  if (!name.isEmpty()) lines.append(name);
  for (int i = 0; i < node->childCount(); ++i) stepOutcomeHeard(node->child(i), lines, depth + 1);
}

class ToolStepOutcomeViewTest : public ReplyViewFixture {};

TEST_F(ToolStepOutcomeViewTest, ARefusedFileCallReadsAsRefusedWithItsReason) {
  // The reply a file action posts in a conversation bound to no folder, as the engine tags it.
  const NativeFolderBinding binding = ActionScope::resolve(QStringLiteral("new-1"), std::nullopt,
                                                           SessionFolderAnswer::withoutFolder());
  const QString reply = ActionScope::scopeErrorReply(
      QString::fromUtf8(
          QJsonDocument(QJsonObject{{"ok", false}, {"error", binding.reason}}).toJson()),
      binding);
  const QDateTime now = QDateTime::currentDateTimeUtc();
  ThinkingStep step;
  step.type = ThinkingStepType::toolCall;
  step.toolName = QStringLiteral("file_list");
  step.toolInput = QJsonObject{{"action", "file_list"}, {"path", "."}};
  step.timestamp = now.addSecs(-1);
  LocalToolOutcome::fromReply(reply).applyTo(step, now);

  ChatMessage message =
      ChatMessage::make(QStringLiteral("a1"), ChatMessage::Role::assistant, {}, false);
  message.contentBlocks = {ContentBlock::makeText(QStringLiteral("我先看看绑定文件夹里有什么。")),
                           ContentBlock::makeTool(step),
                           ContentBlock::makeText(QStringLiteral("这个会话没有绑定文件夹，"
                                                                 "需要先选一个文件夹。"))};
  // On the chat's own background, with the margin the message list gives a reply.
  QWidget page;
  auto* margin = new QVBoxLayout(&page);
  margin->setContentsMargins(16, 12, 16, 12);
  auto* view = new AssistantReplyView(QStringLiteral("new-1"), *context, &page);
  margin->addWidget(view);
  view->setMessage(message);
  page.resize(680, page.sizeHint().height());
  page.show();
  QApplication::processEvents();

  auto* row = view->findChild<InlineToolStepRow*>();
  ASSERT_NE(row, nullptr) << "a finished track of one step shows that step";
  EXPECT_EQ(row->statusSymbol(), QStringLiteral("exclamationmark.triangle.fill"));
  const QString line = QStringLiteral("已拒绝：") + binding.reason;
  EXPECT_EQ(row->titleText(), line);
  // The line is cut to the width; a reader hears it whole.
  QStringList heard;
  stepOutcomeHeard(QAccessible::queryAccessibleInterface(view), heard);
  EXPECT_TRUE(heard.contains(line)) << heard.join(u'\n').toStdString();

  if (screenshotFolder().isEmpty()) return;
  page.setAutoFillBackground(true);
  for (const bool dark : {false, true}) {
    theme->setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, theme->currentTheme().surfaceBackground);
    page.setPalette(palette);
    QApplication::processEvents();
    const QString name = dark ? QStringLiteral("tool-step-refused-dark.png")
                              : QStringLiteral("tool-step-refused-light.png");
    EXPECT_TRUE(saveScreenshot(page.grab().toImage(), name));
  }
}

}  // namespace
