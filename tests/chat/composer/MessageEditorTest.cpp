#include "chat/composer/ChatLongPastePreview.h"
#include "chat/composer/LongPasteChip.h"
#include "chat/composer/PasteAwareTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// An editor on screen with every callback recorded.
class MessageEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    editor.resize(420, 120);
    editor.setCallbacks({
        .onSubmit = [this] { calls.append("submit"); },
        .onPasteImage =
            [this](const QImage& image) {
              calls.append(QStringLiteral("image %1x%2").arg(image.width()).arg(image.height()));
            },
        .onPasteImageFile =
            [this](const QString& path) {
              calls.append("image file " + QFileInfo(path).fileName());
            },
        .onPasteFile =
            [this](const QString& path) { calls.append("file " + QFileInfo(path).fileName()); },
        .onMentionMoveUp = [this] { calls.append("up"); },
        .onMentionMoveDown = [this] { calls.append("down"); },
        .onMentionConfirm = [this] { calls.append("confirm"); },
        .onMentionCancel = [this] { calls.append("cancel"); },
    });
    QObject::connect(&editor, &PasteAwareTextView::textEdited,
                     [this](const QString& text) { edits.append(text); });
    editor.show();
    editor.activateWindow();
    editor.setFocus();
  }

  void paste(QMimeData* data) {
    QApplication::clipboard()->setMimeData(data);
    editor.paste();
  }
  void pasteText(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    paste(data);
  }
  QString makeFile(const QString& name, const QByteArray& bytes = "data") {
    QFile file(QDir(dir.path()).filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }
  void drop(const QList<QUrl>& urls, bool* accepted) {
    auto* data = new QMimeData;
    data->setUrls(urls);
    const QPointF at(20, 20);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &enter);
    QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &dropped);
    *accepted = dropped.isAccepted();
    delete data;
  }
  QString longText(qsizetype characters) const { return QString(characters, QLatin1Char('x')); }

  PasteAwareTextView editor;
  QStringList calls;
  QStringList edits;
  QTemporaryDir dir;
};

TEST_F(MessageEditorTest, ReturnSendsAndShiftReturnBreaksTheLine) {
  QTest::keyClicks(&editor, "abc");
  QTest::keyClick(&editor, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(&editor, "de");
  EXPECT_EQ(edits.constLast(), QStringLiteral("abc\nde"));
  EXPECT_TRUE(calls.isEmpty());

  QTest::keyClick(&editor, Qt::Key_Return);
  QTest::keyClick(&editor, Qt::Key_Enter);
  EXPECT_EQ(calls, (QStringList{"submit", "submit"}));
  EXPECT_EQ(editor.fullText(), QStringLiteral("abc\nde"));
}

TEST_F(MessageEditorTest, AnOpenMentionListTakesTheArrowsReturnAndEscape) {
  QTest::keyClicks(&editor, "@r");
  editor.setMentionActive(true);
  const int caret = editor.textCursor().position();
  for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Return, Qt::Key_Escape})
    QTest::keyClick(&editor, key);
  EXPECT_EQ(calls, (QStringList{"up", "down", "confirm", "cancel"}));
  EXPECT_EQ(editor.textCursor().position(), caret);
  QTest::keyClick(&editor, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(editor.fullText(), QStringLiteral("@r\n"));
}

TEST_F(MessageEditorTest, AnInputMethodComposesWithoutSendingOrPushingText) {
  QTest::keyClicks(&editor, "a");
  edits.clear();
  QInputMethodEvent composing(QStringLiteral("ni"), {});
  QApplication::sendEvent(&editor, &composing);
  EXPECT_TRUE(editor.isComposing());
  QTest::keyClick(&editor, Qt::Key_Return);  // the input method's own key while it composes
  editor.setFullText(QStringLiteral("from outside"));
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_TRUE(edits.isEmpty());

  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("你"));
  QApplication::sendEvent(&editor, &commit);
  EXPECT_FALSE(editor.isComposing());
  EXPECT_EQ(edits.constLast(), QStringLiteral("a你"));
  EXPECT_TRUE(calls.isEmpty());
}

TEST_F(MessageEditorTest, LongPastesBecomeChipsThatCarryTheirFullText) {
  const struct {
    const char* name;
    QString text;
    bool chip;
  } cases[] = {
      {"1000 characters stay text", longText(1000), false},
      {"1001 characters become a chip", longText(1001), true},
      {"1001 emoji count as 1001", QStringLiteral("😀").repeated(1001), true},
      {"1000 emoji stay text", QStringLiteral("😀").repeated(1000), false},
  };
  for (const auto& c : cases) {
    editor.clear();
    QTest::keyClicks(&editor, "A");
    pasteText(c.text);
    QTest::keyClicks(&editor, "B");
    EXPECT_EQ(editor.fullText(), "A" + c.text + "B") << c.name;
    EXPECT_EQ(edits.constLast(), "A" + c.text + "B") << c.name;
    // A chip is one character of the document.
    EXPECT_EQ(editor.document()->characterCount() - 1, c.chip ? 3 : 2 + c.text.size()) << c.name;
    EXPECT_EQ(LongPasteChip::chipTexts(*editor.document()).size(), c.chip ? 1 : 0) << c.name;
  }
  EXPECT_EQ(LongPasteChip::label(1001), QStringLiteral("已粘贴 1001 字"));
}

TEST_F(MessageEditorTest, CopyingAChipGivesItsFullTextAsPlainText) {
  const QString paste = longText(1500);
  QTest::keyClicks(&editor, "x");
  pasteText(paste);
  editor.selectAll();
  editor.copy();
  const QMimeData* copied = QApplication::clipboard()->mimeData();
  EXPECT_EQ(copied->text(), "x" + paste);
  EXPECT_EQ(copied->formats(), (QStringList{"text/plain"}));
}

TEST_F(MessageEditorTest, TextSetFromOutsideShowsKnownPastesAsChipsAgain) {
  const QString a = QStringLiteral("A") + longText(1200);
  const QString b = longText(1100);  // a part of A
  pasteText(a);
  pasteText(b);
  ASSERT_EQ(editor.knownPastes(), (QStringList{a, b}));

  editor.setFullText(QString());
  EXPECT_TRUE(editor.document()->isEmpty());
  edits.clear();
  editor.setFullText("前 " + a + " 中 " + a + " 后");
  EXPECT_EQ(LongPasteChip::chipTexts(*editor.document()), (QStringList{a, a}));
  EXPECT_EQ(editor.fullText(), "前 " + a + " 中 " + a + " 后");
  EXPECT_EQ(editor.textCursor().position(), editor.document()->characterCount() - 1);
  EXPECT_TRUE(edits.isEmpty());

  editor.setFullText("only " + b);
  EXPECT_EQ(LongPasteChip::chipTexts(*editor.document()), (QStringList{b}));
  editor.setFullText(QStringLiteral("plain"));
  EXPECT_TRUE(LongPasteChip::chipTexts(*editor.document()).isEmpty());
}

TEST_F(MessageEditorTest, OnlyTheEightLatestPastesAreRemembered) {
  QStringList pastes;
  for (int i = 0; i < 9; ++i) {
    pastes.append(QString::number(i) + longText(1001));
    pasteText(pastes.constLast());
  }
  EXPECT_EQ(editor.knownPastes(), pastes.mid(1));
}

TEST_F(MessageEditorTest, ClickingAChipOpensItsPreviewWhoseRemoveDeletesThatChip) {
  const QString paste = longText(1300);
  pasteText(paste);
  QTest::keyClicks(&editor, " ");
  pasteText(paste);  // an equal text, its own chip
  const auto chip = editor.chipAt(QPoint(10, 12));
  ASSERT_TRUE(chip);
  QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, chip->second.center());
  ChatLongPastePreview* preview = editor.openPreview();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->textView()->toPlainText(), paste);

  preview->copyButton()->click();
  EXPECT_EQ(QApplication::clipboard()->text(), paste);
  preview->removeButton()->click();
  EXPECT_EQ(editor.fullText(), " " + paste);
  EXPECT_EQ(edits.constLast(), " " + paste);
  EXPECT_EQ(LongPasteChip::chipTexts(*editor.document()).size(), 1);
}

TEST_F(MessageEditorTest, PastedImagesAndFilesGoToTheComposerNotTheText) {
  auto* files = new QMimeData;
  files->setUrls({QUrl::fromLocalFile(makeFile("shot.PNG")), QUrl::fromLocalFile(makeFile("a.pdf")),
                  QUrl::fromLocalFile(makeFile("b.HEIC"))});
  files->setText(QStringLiteral("file names as text"));
  paste(files);
  EXPECT_EQ(calls, (QStringList{"image file shot.PNG", "file a.pdf", "image file b.HEIC"}));

  calls.clear();
  auto* image = new QMimeData;
  QImage picture(5, 4, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  image->setImageData(picture);
  paste(image);
  EXPECT_EQ(calls, (QStringList{"image 5x4"}));
  EXPECT_TRUE(editor.document()->isEmpty());
}

TEST_F(MessageEditorTest, DroppedFilesAreAttachedAndFoldersRefused) {
  QDir(dir.path()).mkdir("folder");
  bool accepted = false;
  drop({QUrl::fromLocalFile(QDir(dir.path()).filePath("folder")),
        QUrl::fromLocalFile(QDir(dir.path()).filePath("gone.txt"))},
       &accepted);
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(calls.isEmpty());

  drop({QUrl::fromLocalFile(makeFile("1.png")), QUrl::fromLocalFile(makeFile("2.docx")),
        QUrl::fromLocalFile(makeFile("3.mp4"))},
       &accepted);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(calls, (QStringList{"file 1.png", "file 2.docx", "file 3.mp4"}));
  EXPECT_TRUE(editor.document()->isEmpty());
}

}  // namespace
