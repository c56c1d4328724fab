#include "PreviewTestBed.h"
#include "features/preview/CSVGridView.h"
#include "features/preview/FilePreviewLoader.h"
#include "features/preview/FilePreviewPanel.h"
#include "features/preview/QuickLookPreview.h"
#include "features/preview/SourceTextView.h"
#include "ui/Formatting.h"
#include "ui/KitSymbolButton.h"

#include "support/PdfFixtures.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStringEncoder>

#include <sys/stat.h>
#include <utime.h>

namespace {

QByteArray logLines(qint64 size) {
  QByteArray bytes;
  bytes.reserve(size);
  int line = 0;
  while (bytes.size() < size)
    bytes += QStringLiteral("2026-12-17 09:%1 INFO 同步任务 #%2 完成，耗时 %3 ms\n")
                 .arg(line % 60, 2, 10, QChar(u'0'))
                 .arg(line)
                 .arg(line * 7 % 900)
                 .toUtf8(),
        ++line;
  return bytes;
}

QByteArray pngBytes() {
  QImage image(640, 400, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 640, 400);
  gradient.setColorAt(0, Qt::darkCyan);
  gradient.setColorAt(1, Qt::darkBlue);
  painter.fillRect(image.rect(), gradient);
  painter.setPen(Qt::white);
  painter.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 40));
  painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("季度销售图"));
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QByteArray pdfBytes() {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setPageSize(QPageSize(QPageSize::A4));
  QPainter painter(&writer);
  painter.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 24));
  painter.drawText(QRect(0, 0, writer.width(), 2000), Qt::AlignCenter, QStringLiteral("年度报告"));
  writer.newPage();
  painter.drawText(QRect(0, 0, writer.width(), 2000), Qt::AlignCenter, QStringLiteral("第二页"));
  painter.end();
  return bytes;
}

class FilePreviewPanelTest : public PreviewTestBed {
 protected:
  std::unique_ptr<FilePreviewPanel> show(const QString& path, bool zoomed = false) {
    auto panel =
        std::make_unique<FilePreviewPanel>(path, zoomed, *state, ThemeManager::shared(), shell);
    panel->resize(560, 620);
    panel->show();
    EXPECT_TRUE(waitUntil([&] { return !panel->loader().isLoading(); }));
    QApplication::processEvents();
    if (auto* look = qobject_cast<QuickLookPreview*>(panel->content()))
      EXPECT_TRUE(waitUntil([look] { return !look->isLoading(); }));
    return panel;
  }
};

TEST_F(FilePreviewPanelTest, TextKindsShowTheirNoticesAndViews) {
  QByteArray markdown = "# 周报\n\n| 项目 | 进度 |\n|---|---|\n| 预览 | 完成 |\n\n";
  const QByteArray bigMarkdown = markdown + logLines(200 * 1024);
  QString csv = QStringLiteral("城市,销售额,同比\n");
  for (int row = 1; row <= 501; ++row)
    csv += QStringLiteral("城市%1,%2,\"%3%\"\n").arg(row).arg(row * 137).arg(row % 30);
  const struct {
    const char* name;
    QByteArray bytes;
    bool sourceMode;
    const char* shot;
    QString notice;  // "%1": the formatted size
    bool openFull;
    bool switchShown;
    const char* contentName;
  } cases[] = {
      {"server.log", logLines(2 * 1024 * 1024), false, "preview-text",
       "文件较大（%1），只读了开头一段", true, false, "SourceTextView"},
      {"weekly.md", bigMarkdown, false, nullptr,
       "文档较大（%1），已按纯文本显示——正文是完整的，只是不做排版", false, false,
       "SourceTextView"},
      {"notes.md", markdown + "正文第一段，**重点**在这里。\n\n- 列表一\n- 列表二\n", false,
       "preview-markdown", "", false, true, "FilePreviewMarkdown"},
      {"huge.md", logLines(2 * 1024 * 1024), false, nullptr,
       "文件较大（%1），只读了开头一段，并按纯文本显示", true, false, "SourceTextView"},
      {"huge.md", logLines(2 * 1024 * 1024), true, nullptr, "文件较大（%1），只读了开头一段", true,
       false, "SourceTextView"},
      {"gb.txt", QStringEncoder("GB18030").encode(QStringLiteral("国标编码的说明文字\n第二行\n")),
       false, nullptr, "", false, false, "SourceTextView"},
      {"sales.csv", csv.toUtf8(), false, "preview-csv", "", false, false, "CSVGridView"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = fixture(QString::fromUtf8(c.name), c.bytes);
    state->setPreviewSourceMode(c.sourceMode);
    auto panel = show(path);
    ASSERT_EQ(panel->bodyState(), FilePreviewPanel::BodyState::content);
    const QString size = Formatting::byteCount(c.bytes.size());
    EXPECT_EQ(panel->noticeText(), c.notice.isEmpty() ? QString() : c.notice.arg(size));
    EXPECT_EQ(panel->noticeBar()->isVisible(), !c.notice.isEmpty());
    EXPECT_EQ(panel->openFullButton()->isVisible(), c.openFull);
    EXPECT_EQ(panel->sourceSwitch()->isVisible(), c.switchShown);
    EXPECT_TRUE(panel->copyButton()->isEnabled());
    ASSERT_TRUE(panel->content());
    EXPECT_EQ(panel->content()->objectName(), c.contentName);
    EXPECT_TRUE(panel->subtitle().startsWith(size + QStringLiteral(" · 刚刚修改")));
    if (auto* source = qobject_cast<SourceTextView*>(panel->content()))
      EXPECT_EQ(source->toPlainText(), panel->loader().raw());
    if (auto* grid = qobject_cast<CSVGridView*>(panel->content())) {
      EXPECT_EQ(grid->shownRows(), 501);
      EXPECT_EQ(grid->notice(), QStringLiteral("共 502 行，只渲染前 500 行"));
    }
    if (QString(c.name) == "gb.txt")
      EXPECT_EQ(panel->loader().raw(), QStringLiteral("国标编码的说明文字\n第二行\n"));
    if (c.shot) shootBoth(*panel, QString::fromUtf8(c.shot));
  }
  state->setPreviewSourceMode(false);
}

TEST_F(FilePreviewPanelTest, ToolsActAndQuickLookKindsSkipTheLoadersState) {
  const QString text = fixture("readme.txt", "第一行\n");
  auto panel = show(text);
  panel->copyButton()->click();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("第一行\n"));
  const QList<KitSymbolButton*> tools = panel->findChildren<KitSymbolButton*>();
  for (const char* tip : {"在文件管理器中显示", "用系统程序打开", "关闭预览", "放大"})
    for (KitSymbolButton* tool : tools)
      if (tool->toolTip() == QString::fromUtf8(tip)) tool->click();
  EXPECT_EQ(shell.calls, (QStringList{"reveal " + text, "open " + text, "close " + text}));
  EXPECT_TRUE(state->previewZoomed());

  const QString empty = fixture("empty.txt", "");
  EXPECT_EQ(show(empty)->bodyState(), FilePreviewPanel::BodyState::empty);
  auto missing = show(QDir(temporaryHome()).filePath("gone.txt"));
  EXPECT_EQ(missing->bodyState(), FilePreviewPanel::BodyState::failure);
  EXPECT_EQ(missing->subtitle(), QStringLiteral(" "));
  EXPECT_TRUE(missing->findChildren<QLabel*>().size() > 0);

  const struct {
    const char* name;
    QByteArray bytes;
    QuickLookPreview::Shown shown;
    const char* shot;
  } looks[] = {
      {"chart.png", pngBytes(), QuickLookPreview::Shown::image, "preview-image"},
      {"report.pdf", pdfBytes(), QuickLookPreview::Shown::pdf, "preview-pdf"},
      {"archive.zip", QByteArray(2048, 'z'), QuickLookPreview::Shown::card, nullptr},
  };
  for (const auto& c : looks) {
    SCOPED_TRACE(c.name);
    auto look = show(fixture(QString::fromUtf8(c.name), c.bytes));
    EXPECT_EQ(look->bodyState(), FilePreviewPanel::BodyState::content);
    EXPECT_FALSE(look->copyButton()->isVisible());
    auto* quick = qobject_cast<QuickLookPreview*>(look->content());
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->shown(), c.shown);
    EXPECT_EQ(look->subtitle(),
              Formatting::byteCount(c.bytes.size()) + QStringLiteral(" · 刚刚修改"));
    if (c.shown == QuickLookPreview::Shown::pdf) EXPECT_EQ(quick->pdfPageCount(), 2);
    if (c.shown == QuickLookPreview::Shown::card)
      EXPECT_EQ(quick->cardText(), QStringLiteral("archive.zip\n2 KB"));
    if (c.shot) shootBoth(*look, QString::fromUtf8(c.shot));
  }
}

// Qt Pdf's loader would never return on these files (and hold a pool thread for good).
TEST_F(FilePreviewPanelTest, APDFWhosePageTreeContainsItselfEndsOnTheCard) {
  using namespace pdf_fixtures;
  const QByteArray looped[] = {withTable(treeListingItself()),
                               withTable(treeLoopingThroughItsKid()),
                               inObjectStream(treeLoopingThroughItsKid())};
  QuickLookPreview look(ThemeManager::shared());
  look.setFolderSource([] { return std::optional<QString>(temporaryHome()); });
  look.show();
  for (const QByteArray& bytes : looped) {
    const QString name = QStringLiteral("looped-%1.pdf").arg(&bytes - looped);
    look.setPath(fixture(name, bytes));
    ASSERT_TRUE(waitUntil(
        [&] { return !look.isLoading() && look.shown() != QuickLookPreview::Shown::none; }));
    EXPECT_EQ(look.shown(), QuickLookPreview::Shown::card);
    EXPECT_EQ(look.cardText(), name + u'\n' + Formatting::byteCount(bytes.size()));
  }
}

TEST_F(FilePreviewPanelTest, APipeNamedLikeAPictureEndsOnTheCardWithoutHoldingTheThread) {
  const QString pipe = QDir(temporaryHome()).filePath("pipe.png");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  for (const std::optional<QString>& folder :
       {std::optional<QString>(), std::optional<QString>(temporaryHome())}) {
    QuickLookPreview look(ThemeManager::shared());
    look.setFolderSource([folder] { return folder; });
    look.show();
    // Opening a pipe without a writer used to block right here, for ever.
    look.setPath(pipe);
    ASSERT_TRUE(waitUntil(
        [&] { return !look.isLoading() && look.shown() != QuickLookPreview::Shown::none; }));
    EXPECT_EQ(look.shown(), QuickLookPreview::Shown::card);
    EXPECT_EQ(look.cardText(),
              QStringLiteral("pipe.png\n这不是普通文件（管道、设备或链接），不能预览"));
  }
}

TEST_F(FilePreviewPanelTest, AFileSwappedForALinkOutOfTheFolderIsNotShownAtTheTurnEnd) {
  const QDir home(temporaryHome());
  ASSERT_TRUE(home.mkpath("work"));
  ASSERT_TRUE(home.mkpath("outside"));
  shell.folder = home.filePath("work");
  const QString secretText = fixture("outside/secret.txt", "TOP-SECRET-OUTSIDE\n");
  const QString secretPicture = fixture("outside/secret.png", pngBytes());
  for (const QString& secret : {secretText, secretPicture}) {
    const struct utimbuf old { time_t(1'600'000'000), time_t(1'600'000'000) };
    ASSERT_EQ(::utime(QFile::encodeName(secret).constData(), &old), 0);
  }
  for (const QString& name : {QStringLiteral("notes.txt"), QStringLiteral("chart.png")}) {
    SCOPED_TRACE(name.toStdString());
    const bool picture = name.endsWith(QLatin1String(".png"));
    const QString path =
        fixture("work/" + name, picture ? QByteArray(pngBytes()).append("\0", 1) : "harmless\n");
    auto panel = show(path);
    auto* look = qobject_cast<QuickLookPreview*>(panel->content());
    if (picture)
      ASSERT_EQ(look->shown(), QuickLookPreview::Shown::image);
    else
      ASSERT_EQ(panel->loader().raw(), QStringLiteral("harmless\n"));
    // The swap keeps an older time than the shown file's, as a copy with kept times would.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(picture ? secretPicture : secretText, path));
    panel->chatTurnEnded();
    if (picture) {
      ASSERT_TRUE(waitUntil([&] { return look->shown() == QuickLookPreview::Shown::card; }));
      EXPECT_TRUE(look->image().isNull());
      EXPECT_EQ(look->cardText(), name + QStringLiteral("\n文件不在当前工作目录里，不能预览"));
    } else {
      ASSERT_TRUE(
          waitUntil([&] { return panel->bodyState() == FilePreviewPanel::BodyState::failure; }));
      EXPECT_TRUE(panel->loader().raw().isEmpty());
      panel->copyButton()->click();
      EXPECT_FALSE(QApplication::clipboard()->text().contains(QStringLiteral("SECRET")));
    }
  }
  // A file the panel took from elsewhere (a downloaded attachment) is read where it is.
  EXPECT_EQ(show(secretText)->loader().raw(), QStringLiteral("TOP-SECRET-OUTSIDE\n"));
}

TEST_F(FilePreviewPanelTest, AChatTurnEndRereadsAChangedFile) {
  const QString path = fixture("plan.txt", "旧内容\n");
  auto panel = show(path);
  EXPECT_EQ(panel->loader().raw(), QStringLiteral("旧内容\n"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("新内容，更长一些\n");
  file.close();
  file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
  panel->chatTurnEnded();
  ASSERT_TRUE(
      waitUntil([&] { return panel->loader().raw() == QStringLiteral("新内容，更长一些\n"); }));
  EXPECT_EQ(qobject_cast<SourceTextView*>(panel->content())->toPlainText(),
            QStringLiteral("新内容，更长一些\n"));
}

TEST(FilePreviewSubtitleTest, ModifiedTimesReadAsTheDesktopWritesThem) {
  const QDateTime now(QDate(2026, 12, 17), QTime(15, 30));
  const struct {
    QDateTime at;
    const char* text;
  } cases[] = {
      {now.addSecs(-30), "刚刚"},
      {now.addSecs(120), "刚刚"},
      {QDateTime(QDate(2026, 12, 17), QTime(9, 5)), "09:05"},
      {QDateTime(QDate(2026, 12, 16), QTime(23, 0)), "昨天"},
      {QDateTime(QDate(2026, 3, 5), QTime(8, 0)), "3月5日"},
      {QDateTime(QDate(2023, 3, 5), QTime(8, 0)), "2023年3月5日"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FilePreviewPanel::relativeModifiedText(c.at, now), QString::fromUtf8(c.text));
}

}  // namespace
