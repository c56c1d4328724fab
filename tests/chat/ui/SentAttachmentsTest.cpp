// Sent attachments: their cards and opening them from this device or from a private copy.
#include "chat/ui/AttachmentKind.h"
#include "chat/ui/AttachmentOpener.h"
#include "chat/ui/SentAttachmentCard.h"
#include "core/OfficeEditorKind.h"
#include "platform/SettingsStore.h"
#include "support/FullDisk.h"
#include "support/Screenshots.h"
#include "support/TestEnvironment.h"
#include "ui/FakeSystemAppearance.h"
#include "ui/Formatting.h"
#include "ui/ThemeManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class RecordingDesktop : public AttachmentDesktop {
 public:
  void open(const QString& path) override { opened << path; }
  void reveal(const QString& path) override { revealed << path; }
  bool openInOfficeEditor(const QString& path) override {
    if (!hasOfficeEditor) return false;
    office << path;
    return true;
  }
  QStringList opened, revealed, office;
  bool hasOfficeEditor = true;
};

MessageImage sent(const QString& id, const QByteArray& data, const QString& mime,
                  std::optional<QString> name, std::optional<QString> localPath = {}) {
  MessageImage image;
  image.id = id;
  image.data = data;
  image.mimeType = mime;
  image.fileName = std::move(name);
  image.localPath = std::move(localPath);
  return image;
}

int mode(const QString& path) {
  struct stat info {};
  ::lstat(QFile::encodeName(path).constData(), &info);
  return info.st_mode & 0777;
}

class AttachmentOpenerTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }

  AttachmentOpener opener(const QString& scope = QStringLiteral("t1\nu1")) {
    return AttachmentOpener({desktop, records, [scope] { return scope; },
                             [this](const QString& text, BubbleColor color, double seconds) {
                               toasts << text;
                               EXPECT_EQ(color, BubbleColor::warning);
                               EXPECT_EQ(seconds, 3);
                             },
                             folder.path()});
  }

  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = QDir(temporaryHome()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  QTemporaryDir folder;
  RecordingDesktop desktop;
  LocalAttachmentRecord records;
  QStringList toasts;
};

TEST_F(AttachmentOpenerTest, ALocalPathOpensInPlaceOnlyWhenThisDeviceRecordedIt) {
  const QString path = writeFile(QStringLiteral("report.txt"), "local");
  const MessageImage attachment = sent(QStringLiteral("a1"), "bytes", QStringLiteral("text/plain"),
                                       QStringLiteral("report.txt"), path);
  // A path that came back from the service: the message's own bytes are opened instead.
  EXPECT_EQ(opener().open(attachment).outcome, AttachmentOpener::Outcome::openedCopy);
  records.record(path);
  const auto inPlace = opener().open(attachment);
  EXPECT_EQ(inPlace.outcome, AttachmentOpener::Outcome::openedInPlace);
  EXPECT_EQ(inPlace.path, path);
  // "~" is the home folder.
  MessageImage tilde = attachment;
  tilde.localPath = QStringLiteral("~/report.txt");
  EXPECT_EQ(opener().open(tilde).path, path);
}

TEST_F(AttachmentOpenerTest, APrivateCopyIsWrittenOnceUnderAPlainNameAndReused) {
  const MessageImage docx = sent(QStringLiteral("a2"), "word",
                                 QStringLiteral("application/vnd.openxmlformats-officedocument."
                                                "wordprocessingml.document"),
                                 QStringLiteral("../../.bashrc"));
  const auto first = opener().open(docx);
  ASSERT_EQ(first.outcome, AttachmentOpener::Outcome::openedCopy);
  EXPECT_EQ(QFileInfo(first.path).fileName(), QStringLiteral("bashrc.docx"));
  EXPECT_TRUE(first.path.startsWith(folder.path() + QStringLiteral("/velto-attachments/")));
  EXPECT_EQ(mode(first.path), 0600);
  EXPECT_EQ(mode(QFileInfo(first.path).absolutePath()), 0700);
  EXPECT_EQ(mode(folder.path() + QStringLiteral("/velto-attachments")), 0700);
  EXPECT_EQ(desktop.office, QStringList{first.path}) << "a document opens in the office editor";

  QFile kept(first.path);
  ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
  kept.write("edited by the user");
  kept.close();
  EXPECT_EQ(opener().open(docx).path, first.path);
  QFile again(first.path);
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), "edited by the user") << "an existing copy is never overwritten";

  EXPECT_NE(opener(QStringLiteral("t2\nu1")).open(docx).path, first.path)
      << "another account gets its own folder";
  desktop.hasOfficeEditor = false;
  opener().open(docx);
  EXPECT_EQ(desktop.opened.constLast(), first.path) << "without an editor, the default app";
}

TEST_F(AttachmentOpenerTest, ALinkPlantedWhereTheCopyGoesIsRefused) {
  const MessageImage pdf =
      sent(QStringLiteral("a3"), "%PDF", QStringLiteral("application/pdf"), std::nullopt);
  const QString dir = folder.path() + QStringLiteral("/velto-attachments/") +
                      AttachmentOpener::copyFolderName(QStringLiteral("t1\nu1"), pdf.id);
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString target = writeFile(QStringLiteral("victim.txt"), "keep");
  ASSERT_TRUE(QFile::link(target, dir + QStringLiteral("/attachment.pdf")));
  EXPECT_EQ(opener().open(pdf).outcome, AttachmentOpener::Outcome::copyFailed);
  ASSERT_EQ(toasts.size(), 1);
  EXPECT_TRUE(toasts[0].startsWith(QStringLiteral("附件副本保存失败：")));
  QFile victim(target);
  ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
  EXPECT_EQ(victim.readAll(), "keep");
  EXPECT_TRUE(desktop.opened.isEmpty());
}

TEST_F(AttachmentOpenerTest, MissingBytesToastAndRunnableFilesAreOnlyRevealed) {
  const MessageImage nothing = sent(QStringLiteral("a4"), {}, QStringLiteral("image/png"),
                                    QStringLiteral("p.png"), QStringLiteral("/nowhere/p.png"));
  EXPECT_EQ(opener().open(nothing).outcome, AttachmentOpener::Outcome::missing);
  EXPECT_EQ(toasts, QStringList{QStringLiteral("这个附件的云端副本缺失，无法打开")});
  EXPECT_FALSE(QDir(folder.path() + QStringLiteral("/velto-attachments")).exists());

  for (const QString& name :
       {QStringLiteral("run.sh"), QStringLiteral("app.desktop"), QStringLiteral("tool.AppImage")}) {
    const auto result = opener().open(
        sent(name, "#!/bin/sh\necho hi\n", QStringLiteral("application/octet-stream"), name));
    EXPECT_EQ(result.outcome, AttachmentOpener::Outcome::revealed) << name.toStdString();
  }
  const QString script = writeFile(QStringLiteral("noext"), "#!/bin/sh\n");
  QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  records.record(script);
  EXPECT_EQ(opener()
                .open(sent(QStringLiteral("a5"), {}, QStringLiteral("text/plain"),
                           QStringLiteral("noext"), script))
                .outcome,
            AttachmentOpener::Outcome::revealed);
  EXPECT_EQ(desktop.revealed.size(), 4);
  EXPECT_TRUE(desktop.opened.isEmpty());
}

TEST(AttachmentNamesTest, FileNamesArePlainAndGainADocumentExtension) {
  const struct {
    std::optional<QString> name;
    const char* mime;
    const char* expected;
  } cases[] = {
      {std::nullopt, "application/pdf", "attachment.pdf"},
      {QString(), "application/zip", "attachment"},
      {QStringLiteral(".."), "text/plain", "attachment"},
      {QStringLiteral("a/b/c.xlsx"), "application/octet-stream", "c.xlsx"},
      {QStringLiteral("..\\evil\\x"), "text/csv; charset=utf-8", "x.csv"},
      {QStringLiteral("报告\n.txt"), "text/plain", "报告.txt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AttachmentOpener::plainFileName(c.name, QString::fromLatin1(c.mime)),
              QString::fromUtf8(c.expected));
  EXPECT_EQ(officeEditorKind(QStringLiteral("/a/B.DOC")), QStringLiteral("docx"));
  EXPECT_FALSE(officeEditorKind(QStringLiteral("/a/b.zip")));
}

TEST(AttachmentNamesTest, TheRecordSurvivesARestart) {
  const QString file = QDir(temporaryHome()).filePath(QStringLiteral("records/paths.json"));
  {
    LocalAttachmentRecord record(file);
    record.record(QStringLiteral("/tmp/../tmp/a.txt"));
  }
  LocalAttachmentRecord again(file);
  EXPECT_TRUE(again.isRecorded(QStringLiteral("/tmp/a.txt")));
  EXPECT_FALSE(again.isRecorded(QStringLiteral("/tmp/b.txt")));
  EXPECT_EQ(mode(file), 0600);
}

class AttachmentRecordOnAFullDisk : public FullDiskTest {};

TEST_P(AttachmentRecordOnAFullDisk, AFailedSaveKeepsTheSavedListAndThePathInMemory) {
  const QString file = disk().folder() + QStringLiteral("/records/paths.json");
  LocalAttachmentRecord record(file);
  record.record(QStringLiteral("/tmp/a.txt"));
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QByteArray before = saved.readAll();
  saved.close();

  disk().fill(room());
  const QString longPath = QStringLiteral("/tmp/") + QString(3 * FullDisk::onePage, u'b');
  record.record(longPath);
  disk().drain();

  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), before);
  EXPECT_EQ(
      QDir(disk().folder() + QStringLiteral("/records")).entryList(QDir::Files | QDir::Hidden),
      QStringList{"paths.json"});
  EXPECT_TRUE(record.isRecorded(longPath));
  EXPECT_TRUE(LocalAttachmentRecord(file).isRecorded(QStringLiteral("/tmp/a.txt")));
}

INSTANTIATE_TEST_SUITE_P(Disks, AttachmentRecordOnAFullDisk, testing::ValuesIn(FullDisk::cases()),
                         FullDisk::caseName);

class SentAttachmentCardTest : public testing::Test {
 protected:
  void SetUp() override {
    settings = std::make_unique<SettingsStore>(
        QDir(temporaryHome()).filePath(QStringLiteral("cards.ini")));
    theme = std::make_unique<ThemeManager>(*settings, appearance, [](const QString&) {});
  }
  FakeSystemAppearance appearance;
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<ThemeManager> theme;
};

TEST_F(SentAttachmentCardTest, ACardShowsItsKindAndSizeAndOpensOnlyWhatItHas) {
  SentAttachmentCard missing(
      sent(QStringLiteral("c1"), {}, QStringLiteral("application/pdf"), std::nullopt), *theme);
  EXPECT_EQ(missing.title(), QStringLiteral("PDF"));
  EXPECT_EQ(missing.detailText(), QStringLiteral("PDF"));
  EXPECT_EQ(missing.helpText(), QStringLiteral("这个附件的云端副本缺失，无法打开"));
  EXPECT_EQ(missing.trailingSymbol(), QStringLiteral("exclamationmark.triangle"));
  QSignalSpy ignored(&missing, &SentAttachmentCard::openRequested);
  missing.resize(missing.sizeHint());
  QTest::mouseClick(&missing, Qt::LeftButton);
  EXPECT_EQ(ignored.count(), 0);

  SentAttachmentCard withData(sent(QStringLiteral("c2"), QByteArray(2048, 'x'),
                                   QStringLiteral("application/pdf"), std::nullopt),
                              *theme);
  EXPECT_EQ(withData.detailText(), QStringLiteral("PDF · ") + Formatting::byteCount(2048));
  EXPECT_EQ(withData.helpText(), QStringLiteral("点击打开（本地副本）"));
  QSignalSpy opened(&withData, &SentAttachmentCard::openRequested);
  withData.resize(withData.sizeHint());
  QTest::mouseClick(&withData, Qt::LeftButton);
  EXPECT_EQ(opened.count(), 1);

  SentAttachmentCard local(
      sent(QStringLiteral("c3"), {}, QStringLiteral("text/plain"),
           QStringLiteral("长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长.md"),
           QStringLiteral("/home/u/a.md")),
      *theme);
  EXPECT_TRUE(local.canOpen());
  EXPECT_EQ(local.helpText(), QStringLiteral("点击打开本机文件：/home/u/a.md"));
  EXPECT_LE(local.sizeHint().width(), 10 + 32 + 10 + 150 + 10 + 14 + 10);

  for (const auto& [mode, suffix] : {std::pair{ThemeMode::light, QStringLiteral("light")},
                                     std::pair{ThemeMode::dark, QStringLiteral("dark")}}) {
    theme->setThemeMode(mode);
    for (const auto& [card, name] : {std::pair{&missing, QStringLiteral("missing")},
                                     std::pair{&withData, QStringLiteral("stored")},
                                     std::pair{&local, QStringLiteral("local")}}) {
      card->resize(card->sizeHint());
      QImage picture(card->size() * 2, QImage::Format_ARGB32_Premultiplied);
      picture.setDevicePixelRatio(2);
      picture.fill(theme->panelBackground());
      card->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
      EXPECT_TRUE(saveScreenshot(picture, "sent-attachment-" + name + "-" + suffix + ".png"));
    }
  }
}

TEST(AttachmentKindTest, SentCardsSortFilesLikeThePendingOnes) {
  using K = AttachmentKind;
  EXPECT_EQ(classifyAttachmentKind(QStringLiteral("a.xlsx"), QStringLiteral("image/png")),
            K::image);
  EXPECT_EQ(classifyAttachmentKind(QStringLiteral("a.KEY"), {}), K::presentation);
  EXPECT_EQ(classifyAttachmentKind(QStringLiteral("a.bin"), QStringLiteral("application/pdf")),
            K::pdf);
  EXPECT_EQ(classifyAttachmentKind(std::nullopt, QStringLiteral("application/vnd.ms-excel")),
            K::spreadsheet);
  EXPECT_EQ(
      classifyAttachmentKind(QStringLiteral("noext"), QStringLiteral("application/octet-stream")),
      K::file);
  EXPECT_EQ(attachmentKindLabel(K::video), QStringLiteral("视频"));
}

}  // namespace
