// Old binary .doc and .xls files on the real page: converted through the fake service while
// opening, the failures that leave the file and the page as they were, and what a second
// opening, a close or another account does to a conversion that is still running.
#include "OfficeEditorRig.h"

#include "../OfficeTestFiles.h"
#include "core/ConfigManager.h"
#include "office/OfficeConversion.h"
#include "support/FakeService.h"
#include "support/OfficeFixture.h"
#include "support/StreamGate.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <atomic>

namespace {

const QString kConvert = QStringLiteral("/api/native/office/convert");
const QString kConverting = QStringLiteral("正在云端转换旧版文件；原件保持不变…");

// A compound file of the kind the extension names.
QByteArray legacyBytes(const QString& extension) {
  OfficeTestFiles::Compound shape;
  shape.streams = {extension == u"doc" ? QStringLiteral("WordDocument")
                                       : QStringLiteral("Workbook")};
  return OfficeTestFiles::compound(shape);
}

class OfficeEditorConversionTest : public OfficeEditorRig {
 protected:
  void SetUp() override {
    OfficeEditorRig::SetUp();
    ASSERT_TRUE(service.start());
    config = std::make_unique<ConfigManager>(owner.keychain, owner.settings, owner.diagnostics,
                                             DeploymentSettings::pointingAt(service.baseURL()));
    config->setTenantCode(QStringLiteral("T1"));
    config->setUserUnionId(QStringLiteral("u1"));
  }
  void TearDown() override { gate->open(); }

  // An editor whose API base is the fake service; `with` none: no conversion at all.
  std::unique_ptr<OfficeEditor> openLegacy(const QString& path, bool withConversion = true) {
    auto editor = std::make_unique<OfficeEditor>(
        path, OfficeEditor::Parts{*config, owner.settings, io, dialogs, profile, nullptr, clock, {},
                                  nullptr, clipboard, withConversion ? &conversion : nullptr,
                                  [](QNetworkRequest& request) {
                                    request.setRawHeader("X-Common", "yes");
                                  }});
    editor->webView()->resize(900, 560);
    return editor;
  }
  // The package a converted file of `extension` becomes, holding `text`.
  QByteArray converted(const QString& extension, const QString& text) {
    const QString path =
        QDir(temporaryHome()).filePath(QStringLiteral("packages/%1.%2").arg(text, extension));
    QDir().mkpath(QFileInfo(path).absolutePath());
    const bool written =
        extension == u"docx"
            ? OfficeFixture::writeDocument(path, {{QString(), text}})
            : OfficeFixture::writeWorkbook(path, {{QStringLiteral("销售"), {{text, QStringLiteral("42")}}}});
    EXPECT_TRUE(written);
    return contents(path);
  }
  static FakeReply package(const QByteArray& bytes, const QString& extension) {
    return FakeReply::raw(200, bytes, "application/octet-stream")
        .withHeader("X-Converted-Ext", extension.toLatin1());
  }
  // Every conversion waits at the gate until the test lets it answer.
  void holdConversions(const QString& extension, const QStringList& texts) {
    auto answers = std::make_shared<QList<QByteArray>>();
    for (const QString& text : texts) *answers << converted(extension, text);
    auto count = std::make_shared<std::atomic<int>>(0);
    service.on("POST", kConvert, [gate = gate, answers, count, extension](const RecordedRequest&) {
      const int index = std::min<int>(count->fetch_add(1), int(answers->size()) - 1);
      gate->pass();
      return package(answers->at(index), extension);
    });
  }
  bool converting(OfficeEditor& editor, qsizetype requests) {
    return waitUntil([&] { return editor.converting() && service.requests().size() == requests; },
                     30s);
  }
  QString context(OfficeEditor& editor) {
    const auto read = ask(editor, QStringLiteral("read_context"));
    return read.isOk() ? QString::fromUtf8(QJsonDocument(read.value()).toJson(QJsonDocument::Compact))
                       : read.error().message;
  }

  FakeService service;
  QNetworkAccessManager network;
  OfficeConversion conversion{network};
  std::unique_ptr<ConfigManager> config;
  std::shared_ptr<StreamGate> gate = std::make_shared<StreamGate>();
};

TEST_F(OfficeEditorConversionTest, ALegacyFileOpensAsThePackageTheServiceMadeOfIt) {
  const struct {
    QString name;
    QString target;
    QString text;
  } cases[] = {
      {QStringLiteral("报表.xls"), QStringLiteral("xlsx"), QStringLiteral("转换后的表格")},
      {QStringLiteral("合同.DOC"), QStringLiteral("docx"), QStringLiteral("转换后的合同")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const qsizetype before = service.requests().size();
    const QString extension = QFileInfo(c.name).suffix().toLower();
    const QByteArray legacy = legacyBytes(extension);
    const QByteArray package = converted(c.target, c.text);
    service.on("POST", kConvert, OfficeEditorConversionTest::package(package, c.target));
    const QString path = writeFile(c.name, legacy);

    auto editor = openLegacy(path);
    QStringList seen;  // the status while converting, as the views saw it
    QObject::connect(editor.get(), &OfficeEditor::changed, editor.get(), [&] {
      if (editor->converting() && !seen.contains(editor->status())) seen << editor->status();
    });
    ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
    EXPECT_EQ(seen, QStringList{kConverting});
    EXPECT_FALSE(editor->converting());
    EXPECT_FALSE(editor->conversionGeneration().has_value());
    EXPECT_FALSE(editor->hasConversionTask());
    EXPECT_TRUE(context(*editor).contains(c.text)) << context(*editor).toStdString();
    EXPECT_EQ(editor->baseline(), OfficeFiles::contentDigest(legacy));
    EXPECT_EQ(contents(path), legacy) << "the file on disk is never touched";

    ASSERT_EQ(service.requests().size(), before + 1);
    const RecordedRequest request = service.requests().at(before);
    EXPECT_EQ(request.query.toString(), QStringLiteral("ext=") + extension);
    EXPECT_EQ(request.header("X-Common"), "yes");
    EXPECT_EQ(request.body, legacy);

    // A page that announces itself again gets the package once more, named for saving.
    scriptPage(*editor, c.target, QStringLiteral("{}"));
    const QString open = lastSeen(*editor, QStringLiteral("open "));
    const QJsonObject payload =
        QJsonDocument::fromJson(open.mid(5).toUtf8()).object();
    EXPECT_EQ(payload.value("name").toString(),
              QFileInfo(c.name).completeBaseName() + u'.' + c.target);
    EXPECT_EQ(readInPage(*editor, payload.value("bytesUrl").toString()),
              QString::fromLatin1(package.toBase64()));
    EXPECT_EQ(payload.value("baseline").toString(), OfficeFiles::contentDigest(legacy));
    EXPECT_EQ(payload.value("documentKey").toString(), editor->expectedKey());
    EXPECT_EQ(service.requests().size(), before + 2);
  }
}

TEST_F(OfficeEditorConversionTest, AFailedConversionSaysWhyAndNothingIsLeftConverting) {
  const QString unchanged = QStringLiteral("原件未修改。");
  const struct {
    const char* name;
    std::optional<FakeReply> reply;  // none: no conversion in the editor's parts
    QString expected;
  } cases[] = {
      {"service down", FakeReply::raw(503, ""), "云端转换服务暂不可用，请稍后重试。" + unchanged},
      {"wrong package", package("PK-docx", QStringLiteral("docx")),
       "云端转换结果无效（应为 xlsx），请重试或用 Word／Excel 另存为新格式后打开。" + unchanged},
      {"no conversion", std::nullopt, "云端转换服务暂不可用，请稍后重试。" + unchanged},
  };
  const QByteArray legacy = legacyBytes(QStringLiteral("xls"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reply) service.on("POST", kConvert, *c.reply);
    const QString path = writeFile(QStringLiteral("旧表.xls"), legacy);
    auto editor = openLegacy(path, c.reply.has_value());
    ASSERT_TRUE(waitUntil([&] { return editor->status() == c.expected; }, 30s))
        << editor->status().toStdString();
    EXPECT_FALSE(editor->converting());
    EXPECT_FALSE(editor->hasConversionTask());
    EXPECT_FALSE(editor->loaded());
    EXPECT_EQ(contents(path), legacy);
  }
}

TEST_F(OfficeEditorConversionTest, ASecondOpeningCancelsTheFirstAndOwnsTheConversionState) {
  holdConversions(QStringLiteral("xlsx"), {QStringLiteral("第一次转换"), QStringLiteral("第二次转换")});
  auto editor = openLegacy(writeFile(QStringLiteral("周报.xls"), legacyBytes("xls")));
  ASSERT_TRUE(converting(*editor, 1)) << editor->status().toStdString();
  const std::optional<QUuid> first = editor->conversionGeneration();
  ASSERT_TRUE(first.has_value());

  // The page reloads and announces a new instance: a second opening while the first converts.
  editor->webView()->reloadPage();
  ASSERT_TRUE(converting(*editor, 2)) << editor->status().toStdString();
  ASSERT_TRUE(editor->conversionGeneration().has_value());
  EXPECT_NE(editor->conversionGeneration(), first);

  // The first conversion's end arriving late leaves the second's state alone.
  editor->finishConversion(first);
  EXPECT_TRUE(editor->converting());
  EXPECT_TRUE(editor->hasConversionTask());
  EXPECT_EQ(editor->status(), kConverting);

  gate->open();
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  EXPECT_FALSE(editor->converting());
  const QString shown = context(*editor);
  EXPECT_TRUE(shown.contains(QStringLiteral("第二次转换"))) << shown.toStdString();
  EXPECT_FALSE(shown.contains(QStringLiteral("第一次转换")));
}

TEST_F(OfficeEditorConversionTest, ClosingWhileConvertingCancelsWithoutAQuestion) {
  holdConversions(QStringLiteral("xlsx"), {QStringLiteral("不会显示")});
  const QByteArray legacy = legacyBytes("xls");
  const QString path = writeFile(QStringLiteral("预算.xls"), legacy);
  auto editor = openLegacy(path);
  ASSERT_TRUE(converting(*editor, 1)) << editor->status().toStdString();

  editor->reconnect();
  EXPECT_EQ(editor->status(), QStringLiteral("文件仍在编辑，请保存后刷新。"));
  std::optional<bool> closed;
  editor->requestClose([&](bool done) { closed = done; });
  ASSERT_TRUE(waitUntil([&] { return closed.has_value(); }));
  EXPECT_TRUE(*closed);
  EXPECT_TRUE(editor->closed());
  EXPECT_FALSE(editor->converting());
  EXPECT_FALSE(editor->hasConversionTask());
  EXPECT_TRUE(dialogs.asked.isEmpty());
  EXPECT_EQ(contents(path), legacy);

  // The cancelled upload handed the app's one conversion on: the next one goes through.
  gate->open();
  std::optional<QString> next;
  conversion.convert(legacy, path, service.baseURL(), {}, {},
                     [&](OfficeOutcome<QByteArray> outcome) {
                       next = outcome.isOk() ? QStringLiteral("ok") : outcome.error().message;
                     });
  ASSERT_TRUE(waitUntil([&] { return next.has_value(); }, 10s));
  EXPECT_EQ(next, QStringLiteral("ok"));
}

TEST_F(OfficeEditorConversionTest, AnotherAccountDropsTheConvertedFile) {
  holdConversions(QStringLiteral("xlsx"), {QStringLiteral("别的账号")});
  const QByteArray legacy = legacyBytes("xls");
  const QString path = writeFile(QStringLiteral("账目.xls"), legacy);
  auto editor = openLegacy(path);
  ASSERT_TRUE(converting(*editor, 1)) << editor->status().toStdString();

  config->setTenantCode(QStringLiteral("T2"));
  gate->open();
  ASSERT_TRUE(waitUntil([&] { return editor->status() == QStringLiteral("账号、文件或页面已变化"); },
                        20s))
      << editor->status().toStdString();
  EXPECT_FALSE(editor->converting());
  EXPECT_FALSE(editor->loaded());
  EXPECT_EQ(contents(path), legacy);
}

}  // namespace
