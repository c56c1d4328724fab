#include "ComposerTestBed.h"

#include "chat/composer/AttachmentPreviewCard.h"
#include "chat/composer/ChatComposerView.h"
#include "chat/composer/PasteAwareTextView.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString galleryFolder() {
  QString build = qEnvironmentVariable("VELTO_BUILD_DIR");
  if (build.isEmpty()) build = QDir::currentPath();
  return build + QStringLiteral("/gallery");
}

class ChatComposerViewTest : public ComposerTestBed {
 protected:
  void TearDown() override {
    ThemeManager::shared().setThemeMode(ThemeMode::light);
    ComposerTestBed::TearDown();
  }
};

TEST_F(ChatComposerViewTest, TheViewFollowsTheModelBothWays) {
  showSession(shownSession, {});
  ChatComposerView view(*model, ThemeManager::shared());
  view.resize(520, 160);
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  EXPECT_FALSE(view.sendButton()->isEnabled());
  EXPECT_TRUE(view.attachmentRow()->isHidden());
  EXPECT_EQ(view.editor()->placeholderText(), model->placeholder());

  // A click in the box outside the editor gives the editor the keys.
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(view.width() - 60, view.height() - 6));
  EXPECT_TRUE(view.editor()->hasFocus());
  QTest::keyClicks(QApplication::focusWidget(), "hi");
  EXPECT_EQ(model->inputText(), QStringLiteral("hi"));
  EXPECT_TRUE(view.sendButton()->isEnabled());
  model->setInputText(QStringLiteral("从外面来"));
  EXPECT_EQ(view.editor()->fullText(), QStringLiteral("从外面来"));

  model->addPastedImage(picture(10, 10, Qt::red));
  ASSERT_TRUE(waitForAttachments(1));
  ASSERT_EQ(view.cards().size(), 1);
  EXPECT_FALSE(view.attachmentRow()->isHidden());
  EXPECT_EQ(view.cards().constFirst()->removeButton()->toolTip(), QStringLiteral("移除附件"));
  view.cards().constFirst()->removeButton()->click();
  EXPECT_TRUE(model->pendingAttachments().isEmpty());
  EXPECT_TRUE(view.cards().isEmpty());

  // While a turn runs the editor takes no input.
  sendStream(shownSession, QStringLiteral("running"));
  EXPECT_FALSE(view.editor()->isEnabled());
  EXPECT_FALSE(view.sendButton()->isEnabled());
}

// A prompt picked on the empty chat takes the keyboard with it: Return sends it as it is.
TEST_F(ChatComposerViewTest, APickedPromptTakesTheKeyboard) {
  showSession(shownSession, {});
  QWidget window;
  auto* elsewhere = new QLineEdit(&window);
  auto* view = new ChatComposerView(*model, ThemeManager::shared(), &window);
  auto* column = new QVBoxLayout(&window);
  column->addWidget(elsewhere);
  column->addWidget(view);
  window.resize(520, 220);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  elsewhere->setFocus();
  ASSERT_FALSE(view->editor()->hasFocus());

  model->fillPromptFromEmptyState(QStringLiteral("写一份周报"));
  EXPECT_TRUE(view->editor()->hasFocus());
  EXPECT_EQ(view->editor()->textCursor().position(), QStringLiteral("写一份周报").size());
}

TEST_F(ChatComposerViewTest, ScreenshotsInBothThemes) {
  showSession(shownSession, {});
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile report(QDir(dir.path()).filePath(QStringLiteral("季度报告.pdf")));
  ASSERT_TRUE(report.open(QIODevice::WriteOnly));
  report.write(QByteArray(180 * 1024, 'p'));
  report.close();

  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    const QString name = mode == ThemeMode::dark ? "dark" : "light";
    SCOPED_TRACE(name.toStdString());
    ThemeManager::shared().setThemeMode(mode);
    model->setPendingAttachments({});
    model->setInputText(QString());
    ChatComposerView view(*model, ThemeManager::shared());
    view.resize(620, 150);
    view.show();
    typeByInputMethod(view.editor(), QStringLiteral("帮我整理这份报告的要点："));
    auto* paste = new QMimeData;
    paste->setText(QStringLiteral("会议纪要第一段。").repeated(200));
    QApplication::clipboard()->setMimeData(paste);
    view.editor()->paste();
    model->addPastedImage(picture(160, 120, Qt::darkCyan));
    ASSERT_TRUE(waitForAttachments(1));
    model->addFile(report.fileName());
    ASSERT_TRUE(waitForAttachments(2));
    QApplication::processEvents();

    const qreal scale = 2;
    QImage image(view.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    ASSERT_TRUE(QDir().mkpath(galleryFolder()));
    ASSERT_TRUE(image.save(galleryFolder() + "/composer-" + name + ".png"));

    const QColor box =
        image.pixelColor(int(view.width() * scale / 2), int((view.height() - 4) * scale));
    // The box is filled with the control background, set off from the panel around it.
    const QColor expected = ThemeManager::shared().currentTheme().surfaceBackground;
    EXPECT_NEAR(box.red(), expected.red(), 24);
    EXPECT_NEAR(box.blue(), expected.blue(), 24);
    const QPoint sendCentre =
        view.sendButton()->mapTo(&view, view.sendButton()->rect().center()) * scale;
    const QColor send = image.pixelColor(sendCentre + QPoint(8, 8));
    EXPECT_NEAR(send.blue(), ThemeManager::shared().currentTheme().primary.blue(), 40);
  }
}

}  // namespace
