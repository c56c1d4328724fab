// The access-keys tab, its rows, sheets and scope picker, offscreen over the key service and the
// fake service: what each list state shows, which request each action sends, when the sheets
// close, and the one-time card of a new key with its copies. Draws the documentation's
// screenshots in light and dark when VELTO_SCREENSHOT_DIR is set.
#include "CliKeyJson.h"
#include "features/accesskeys/CliKeyRevealSheet.h"
#include "features/accesskeys/CliKeyRow.h"
#include "features/accesskeys/CliKeyService.h"
#include "features/accesskeys/CliKeySheets.h"
#include "features/accesskeys/CliKeysPrefsTab.h"
#include "features/accesskeys/CliScopePicker.h"
#include "support/ClientRig.h"
#include "support/TestEnvironment.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"
#include "ui/KitTextField.h"
#include "ui/ThemeManager.h"
#include "ui/ThemeMode.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

namespace {

using namespace std::chrono_literals;

const QString kKeysPath = QStringLiteral("/api/cli/keys");

QJsonObject viewCatalogue() {
  return QJsonObject{
      {"scopePresets",
       QJsonArray{QJsonObject{{"key", "read"}, {"title", "只读"}, {"scopes", QJsonArray{"doc:read"}},
                              {"detail", "只能读你的云文档"}},
                  QJsonObject{{"key", "docs"},
                              {"title", "写文档"},
                              {"scopes", QJsonArray{"doc:write", "doc:read"}},
                              {"detail", "能读能改云文档"},
                              {"warn", "能删文档、会花原力"}}}},
      {"scopeGrid",
       QJsonObject{{"rows", QJsonArray{QJsonObject{{"key", "doc"}, {"title", "云文档"},
                                                   {"read", "doc:read"}, {"write", "doc:write"}},
                                       QJsonObject{{"key", "feishu"}, {"title", "飞书"},
                                                   {"read", "feishu:read"}, {"write", "im"}}}}}}};
}

QJsonObject viewList(const QJsonArray& live, const QJsonArray& revoked, int revokedTotal,
                     const QJsonObject& extra = {}) {
  QJsonObject data = viewCatalogue();
  data.insert("list", live);
  data.insert("revoked", revoked);
  data.insert("revokedTotal", revokedTotal);
  data.insert("tenantCode", "tenant-1");
  for (auto it = extra.begin(); it != extra.end(); ++it) data.insert(it.key(), it.value());
  return data;
}

QJsonArray twoKeys() {
  return QJsonArray{
      cliKeyJson(1, "active", "Claude Code · Studio", {"doc:read", "doc:write", "ghost"},
              {{"lastUsedAt", "2026-12-16T10:40:00Z"}, {"expiresAt", "2027-02-01T00:00:00Z"}}),
      cliKeyJson(2, "active", "Codex · 实验机", {"doc:read", "im"},
              {{"expiringSoon", true}, {"expiresAt", "2026-12-24T06:00:00Z"}})};
}

// Every text a widget tree shows, visible labels and buttons, in tree order.
QStringList shownTexts(const QWidget* root) {
  QStringList texts;
  for (const QWidget* widget : root->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(root->window())) continue;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
      if (!label->text().isEmpty()) texts << label->text();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      if (!button->text().isEmpty()) texts << button->text();
    }
  }
  return texts;
}

// The confirmation open over `window` now (answered ones wait for their deletion).
KitConfirmSheet* openConfirm(const QWidget* window) {
  for (KitConfirmSheet* sheet : window->findChildren<KitConfirmSheet*>())
    if (sheet->isVisible()) return sheet;
  return nullptr;
}

void expandDetails(CliScopePicker& picker) {
  if (!picker.isExpanded()) picker.toggleExpanded();
}

KitButton* buttonTitled(const QWidget* root, const QString& title) {
  for (KitButton* button : root->findChildren<KitButton*>())
    if (button->text() == title && button->isVisibleTo(root->window())) return button;
  return nullptr;
}

class CliKeyViewsTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    client->setCachedToken(QStringLiteral("tok-1"));
    config->setUserUnionId(QStringLiteral("union-1"));
    config->setTenantCode(QStringLiteral("tenant-1"));
    service = std::make_unique<CliKeyService>(*client, *client, session, *config);
    setTheme(false);
  }
  void TearDown() override {
    window.reset();
    setTheme(false);
  }

  static void setTheme(bool dark) {
    ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    ThemeManager::shared().updateTheme();
  }

  // The tab in a window of its own, shown; waits for the first list to settle.
  CliKeysPrefsTab* showTab() {
    window = std::make_unique<QWidget>();
    auto* tab = new CliKeysPrefsTab(*service, ThemeManager::shared(),
                                    QStringLiteral("https://dl.example.test/tq-cli"), window.get());
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tab);
    window->resize(680, 520);
    window->show();
    EXPECT_TRUE(waitUntil([&] { return service->load().kind != CliKeyLoad::Kind::loading; }));
    QApplication::processEvents();
    return tab;
  }
  void serveList(const QJsonObject& data) { fake.on("GET", kKeysPath, FakeReply::envelope(data)); }
  void reload() {
    service->loadKeys();
    ASSERT_TRUE(waitUntil([&] { return service->load().kind != CliKeyLoad::Kind::loading; }));
    QApplication::processEvents();
  }
  void shoot(QWidget& widget, const QString& name) {
    const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
  }
  int sentTo(const QByteArray& method, const QString& path) const {
    int count = 0;
    for (const RecordedRequest& request : fake.requests())
      if (request.method == method && request.path == path) ++count;
    return count;
  }

  QNetworkAccessManager session;
  std::unique_ptr<CliKeyService> service;
  std::unique_ptr<QWidget> window;
};

TEST_F(CliKeyViewsTest, TheTabShowsTheBlockerTheBannersAndEachListState) {
  const struct {
    const char* what;
    std::optional<QString> token;
    QString tenant;
    FakeReply reply;
    QStringList shown;
    QStringList absent;
  } cases[] = {
      {"signed out", std::nullopt, "tenant-1", FakeReply::envelope(), {"请先登录后再管理密钥"},
       {"还没有密钥。点右上角「生成密钥」开始。"}},
      {"no tenant", QStringLiteral("tok-1"), " ", FakeReply::envelope(),
       {"当前没有租户上下文，请先在左下角切换到一个租户"}, {}},
      {"no keys", QStringLiteral("tok-1"), "tenant-1", FakeReply::envelope(viewList({}, {}, 0)),
       {"还没有密钥。点右上角「生成密钥」开始。"}, {}},
      {"only revoked", QStringLiteral("tok-1"), "tenant-1",
       FakeReply::envelope(viewList({}, QJsonArray{cliKeyJson(9, "revoked", "旧的", {})}, 1)),
       {"你还没有可用的密钥。点右上角「生成密钥」建一枚。", "已撤销（1）"}, {"旧的"}},
      {"another tenant's list", QStringLiteral("tok-1"), "tenant-1",
       FakeReply::envelope(viewList(twoKeys(), {}, 0, {{"tenantCode", "tenant-9"}})),
       {"这份列表已经过期了，已停止显示。请点右上角刷新。"}, {"Claude Code · Studio"}},
      {"failed first load", QStringLiteral("tok-1"), "tenant-1", FakeReply::failure(3, "不让看"),
       {"不让看"}, {"还没有密钥。点右上角「生成密钥」开始。"}},
      {"incomplete list", QStringLiteral("tok-1"), "tenant-1",
       FakeReply::envelope(viewList(twoKeys(), {}, 0, {{"partial", true}})),
       {"Claude Code · Studio", "可能还有没列出来的密钥，点右上角刷新再试。", "正常", "即将到期",
        "续期", "从未使用", "到期 2027-02-01 08:00"},
       {}},
  };
  qputenv("TZ", "Asia/Shanghai");
  tzset();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service->resetForAccountChange();
    client->setCachedToken(c.token);
    config->setTenantCode(c.tenant);
    fake.on("GET", kKeysPath, c.reply);
    CliKeysPrefsTab* tab = showTab();
    const QStringList texts = shownTexts(tab);
    for (const QString& text : c.shown) EXPECT_TRUE(texts.contains(text)) << text.toStdString();
    for (const QString& text : c.absent) EXPECT_FALSE(texts.contains(text)) << text.toStdString();
    EXPECT_EQ(tab->createButton()->isEnabled(), !service->currentBlocker().has_value());
    EXPECT_TRUE(tab->refreshButton()->isEnabled());
  }
  qunsetenv("TZ");
  tzset();
}

TEST_F(CliKeyViewsTest, TheTabLoadsOnceTheRevokedGroupFoldsAndAReloadKeepsTheRows) {
  QJsonArray revoked;
  for (int id = 20; id < 23; ++id) revoked.append(cliKeyJson(id, "revoked", QStringLiteral("旧%1").arg(id), {}));
  serveList(viewList(twoKeys(), revoked, 10));
  CliKeysPrefsTab* tab = showTab();
  window->hide();
  window->show();  // on screen again: no second load
  QApplication::processEvents();
  EXPECT_EQ(sentTo("GET", kKeysPath), 1);

  EXPECT_TRUE(shownTexts(tab).contains("已撤销 · 最近 3 条"));
  EXPECT_FALSE(shownTexts(tab).contains("旧20"));
  tab->toggleRevokedGroup();
  QApplication::processEvents();
  EXPECT_TRUE(shownTexts(tab).contains("旧20"));
  EXPECT_TRUE(shownTexts(tab).contains("更早的 7 条不再展示。"));
  shoot(*window, "access-keys-tab-light");
  setTheme(true);
  QApplication::processEvents();
  shoot(*window, "access-keys-tab-dark");
  setTheme(false);

  // A slow reload keeps the rows and disables only the refresh button.
  FakeReply slow = FakeReply::envelope(viewList(twoKeys(), revoked, 10));
  slow.delay = 300ms;
  fake.on("GET", kKeysPath, slow);
  tab->refreshButton()->click();
  QApplication::processEvents();
  EXPECT_FALSE(tab->refreshButton()->isEnabled());
  EXPECT_TRUE(shownTexts(tab).contains("Claude Code · Studio"));
  ASSERT_TRUE(waitUntil([&] { return service->load().kind == CliKeyLoad::Kind::loaded; }));
  EXPECT_EQ(sentTo("GET", kKeysPath), 2);
}

TEST_F(CliKeyViewsTest, RowsShowTheirBadgesTimesAndButtons) {
  qputenv("TZ", "Asia/Shanghai");
  tzset();
  const auto key = [](const char* json) { return *CliAccessKey::decode(QJsonDocument::fromJson(json).object()); };
  const struct {
    CliAccessKey key;
    CliKeyRow::Badge badge;
    QStringList times;
    std::optional<QString> renew;
  } cases[] = {
      {key(R"({"keyId":1,"status":"active","expiringSoon":true,"lastUsedAt":"2026-03-01T08:00:00Z"})"),
       {"即将到期", CliKeyRow::BadgeColour::orange}, {"最后使用 2026-03-01 16:00"}, "续期"},
      {key(R"({"keyId":1,"status":"active","expiringSoon":true,"renewable":true})"),
       {"即将到期", CliKeyRow::BadgeColour::orange}, {"从未使用"}, "重新启用"},
      {key(R"({"keyId":1,"status":"active","expiresAt":"2026-03-01 08:05:00"})"),
       {"正常", CliKeyRow::BadgeColour::green}, {"从未使用", "到期 2026-03-01 08:05"}, std::nullopt},
      {key(R"({"keyId":1,"status":"expired","expiresAt":"2026-03-01T08:00:00"})"),
       {"已过期", CliKeyRow::BadgeColour::orange}, {"从未使用", "已过期 2026-03-01 08:00"}, {}},
      {key(R"({"keyId":1,"status":"idle_disabled","expiresAt":"2026-03-01T08:00:00"})"),
       {"闲置停用", CliKeyRow::BadgeColour::orange}, {"从未使用", "到期 2026-03-01 08:00"}, {}},
      {key(R"({"keyId":1,"status":"expired","expiresAt":"下周","lastUsedAt":"昨天"})"),
       {"已过期", CliKeyRow::BadgeColour::orange}, {"最后使用 昨天", "到期 下周"}, {}},
      {key(R"({"keyId":1,"status":"revoked","revokedAt":"刚才","expiresAt":"2026-03-01T08:00:00"})"),
       {"已撤销", CliKeyRow::BadgeColour::secondary}, {"从未使用"}, {}},
      {key(R"({"keyId":1,"status":"revoked","revokedAt":"2026-03-01T01:00:00Z"})"),
       {"已撤销", CliKeyRow::BadgeColour::secondary}, {"从未使用", "撤销于 2026-03-01 09:00"}, {}},
      {key(R"({"keyId":1,"status":"frozen"})"), {"frozen", CliKeyRow::BadgeColour::orange},
       {"从未使用"}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CliKeyRow::statusBadge(c.key), c.badge) << c.badge.text.toStdString();
    EXPECT_EQ(CliKeyRow::timeLines(c.key), c.times) << c.badge.text.toStdString();
    EXPECT_EQ(CliKeyRow::renewTitle(c.key), c.renew) << c.badge.text.toStdString();
  }
  qunsetenv("TZ");
  tzset();

  // An active-list row of a revoked, renewable key keeps only renew and revoke; a busy key's
  // buttons are all disabled; a revoked-group row has none.
  CliAccessKey revoked = key(R"({"keyId":5,"status":"revoked","renewable":true,"label":""})");
  CliKeyRow row(revoked, true, *service, ThemeManager::shared());
  EXPECT_EQ(QStringList({"重新启用", "撤销"}),
            [&] {
              QStringList titles;
              for (KitButton* button : row.findChildren<KitButton*>()) titles << button->text();
              return titles;
            }());
  EXPECT_TRUE(shownTexts(&row).contains("（无备注名）"));
  service->setBusyIds({5});
  CliKeyRow busy(revoked, true, *service, ThemeManager::shared());
  for (KitButton* button : busy.findChildren<KitButton*>()) EXPECT_FALSE(button->isEnabled());
  CliKeyRow plain(revoked, false, *service, ThemeManager::shared());
  EXPECT_TRUE(plain.findChildren<KitButton*>().isEmpty());
}

TEST_F(CliKeyViewsTest, ThePickerMatchesPresetsCouplesCellsAndCountsTheWholeCatalogue) {
  // Before any list: the built-in catalogue, no chips, every scope a row, and the notice.
  CliScopePicker fallback(ThemeManager::shared(), CliKeyCatalogue(), {"doc:read"});
  EXPECT_TRUE(fallback.isExpanded());
  EXPECT_EQ(fallback.findChildren<QWidget*>(QRegularExpression("^preset:")).size(), 0);
  EXPECT_EQ(fallback.findChildren<QWidget*>(QRegularExpression("^row:")).size(), 12);
  EXPECT_NE(fallback.findChild<QLabel*>("fallbackNotice"), nullptr);

  serveList(viewList({}, {}, 0));
  reload();
  CliScopePicker picker(ThemeManager::shared(), service->catalogue(), {"doc:write", "doc:read"});
  const auto visible = [&picker](const QString& name) {
    QWidget* found = picker.findChild<QWidget*>(name);
    return found && found->isVisibleTo(&picker);
  };
  EXPECT_FALSE(picker.isExpanded());
  EXPECT_FALSE(visible("custom"));
  EXPECT_TRUE(visible("presetWarning"));
  EXPECT_EQ(picker.findChild<QPushButton*>("disclosure")->text(), "逐项调整（12 项）");
  picker.toggleExpanded();
  EXPECT_EQ(picker.findChild<QPushButton*>("disclosure")->text(), "收起明细");
  // Unchecking the document read cell drops its write cell too: no preset matches now.
  picker.findChild<QAbstractButton*>("cell:doc:read")->click();
  EXPECT_EQ(picker.selected(), CliScopeSet());
  EXPECT_TRUE(visible("custom"));
  picker.findChild<QAbstractButton*>("cell:im")->click();
  EXPECT_EQ(picker.selected(), (CliScopeSet{"im", "feishu:read"}));
  picker.findChild<QAbstractButton*>("row:task:read")->click();
  EXPECT_TRUE(picker.selected().contains("task:read"));
  // The explicit choice stays: picking a preset does not fold the list again.
  picker.selectPreset(service->catalogue().presets.at(0));
  EXPECT_EQ(picker.selected(), CliScopeSet{"doc:read"});
  EXPECT_TRUE(picker.isExpanded());
}

TEST_F(CliKeyViewsTest, CreatingClosesTheSheetAndTheCardShowsTheKeyOnce) {
  serveList(viewList(twoKeys(), {}, 0));
  CliKeysPrefsTab* tab = showTab();
  QJsonObject created = cliKeyJson(7, "active", "Claude Code · Studio", {"doc:read"});
  created.insert("key", "tq_live_NEW_key-Text_42");
  FakeReply slow = FakeReply::envelope(created);
  slow.delay = 200ms;
  fake.on("POST", kKeysPath, slow);

  service->setActionError(QStringLiteral("上一次的错误"));
  tab->openCreate();
  EXPECT_EQ(service->actionError(), std::nullopt);
  delete tab->createSheet();

  CliKeyCreateSheet sheet(*service, ThemeManager::shared(), QStringLiteral(" Studio "), window.get());
  EXPECT_EQ(sheet.labelField()->text(), "Claude Code · Studio");
  EXPECT_EQ(sheet.picker()->selected(), CliScopeSet{"doc:read"});
  EXPECT_TRUE(sheet.createButton()->isEnabled());
  EXPECT_EQ(sheet.findChild<QWidget*>("consequences"), nullptr);
  sheet.labelField()->setText(QStringLiteral(" \n "));
  EXPECT_FALSE(sheet.createButton()->isEnabled());
  QTest::keyClick(&sheet, Qt::Key_Return);  // disabled: nothing is sent
  sheet.labelField()->setText(QStringLiteral("Claude Code · Studio"));
  expandDetails(*sheet.picker());
  sheet.picker()->findChild<QAbstractButton*>("cell:doc:write")->click();
  EXPECT_EQ(sheet.selectedConsequences().size(), 1);
  EXPECT_NE(sheet.findChild<QWidget*>("consequences"), nullptr);
  sheet.show();
  shoot(sheet, "access-keys-create-light");
  setTheme(true);
  {
    CliKeyCreateSheet dark(*service, ThemeManager::shared(), QStringLiteral("Studio"), window.get());
    dark.show();
    shoot(dark, "access-keys-create-dark");
  }
  setTheme(false);

  QTest::keyClick(&sheet, Qt::Key_Return);
  EXPECT_EQ(sheet.createButton()->text(), "生成中…");
  EXPECT_FALSE(sheet.createButton()->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return !sheet.isVisible(); }));
  EXPECT_EQ(sentTo("POST", kKeysPath), 1);

  // The tab brings up the card from the service's new key.
  ASSERT_TRUE(waitUntil([&] { return tab->revealSheet() != nullptr; }));
  CliKeyRevealSheet* card = tab->revealSheet();
  EXPECT_EQ(card->tool(), CliTool::claudeCode);
  EXPECT_TRUE(shownTexts(card).contains("密钥（Claude Code · Studio）"));
  EXPECT_TRUE(shownTexts(card).contains("tq_live_NEW_key-Text_42"));
  EXPECT_FALSE(CliTools::connectSnippet(CliTool::codex).contains("tq_live_NEW_key-Text_42"));

  card->findChild<KitButton*>("copy:key")->click();
  card->findChild<KitButton*>("copy:install")->click();
  EXPECT_EQ(card->findChild<KitButton*>("copy:key")->text(), "复制");
  EXPECT_EQ(card->findChild<KitButton*>("copy:install")->text(), "已复制");
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->text(), card->blockText("install"));
  EXPECT_EQ(copied->data(CliKeyRevealSheet::secretHintFormat), "secret");

  card->findChild<KitButton*>("copy:connect")->click();
  card->findChild<KitButton*>("tool:codex")->click();
  EXPECT_EQ(card->findChild<KitButton*>("copy:connect")->text(), "已复制");
  EXPECT_TRUE(shownTexts(card).contains("第二步：把这段追加到 ~/.codex/config.toml"));
  EXPECT_EQ(card->blockText("connect"), CliTools::connectSnippet(CliTool::codex));

  QTest::keyClick(card, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return tab->revealSheet() == nullptr; }));
  EXPECT_FALSE(service->created());
}

TEST_F(CliKeyViewsTest, TheCardsOfEachToolAreDrawnAndAnyDismissalDropsTheKey) {
  CliKeyPlaintext plaintext;
  plaintext.key = QStringLiteral("tq_live_9fK2mQ7xLp3V8sD1bN6c");
  plaintext.row = *CliAccessKey::decode(cliKeyJson(7, "active", "Claude Code · Studio", {"doc:read"}));
  for (const bool dark : {false, true}) {
    setTheme(dark);
    for (const CliTool tool : CliTools::all()) {
      service->setCreated(plaintext);
      CliKeyRevealSheet card(plaintext, *service, ThemeManager::shared(),
                             QStringLiteral("https://dl.example.test/tq-cli"));
      card.setTool(tool);
      card.show();
      shoot(card, QStringLiteral("access-keys-reveal-%1-%2")
                      .arg(CliTools::rawValue(tool), dark ? "dark" : "light"));
      card.reject();  // Escape or the window's close
      EXPECT_FALSE(service->created());
    }
  }
  setTheme(false);
}

TEST_F(CliKeyViewsTest, TheKeyCardOverALowWindowStartsAtTheWindowsTop) {
  CliKeyPlaintext plaintext;
  plaintext.key = QStringLiteral("tq_live_9fK2mQ7xLp3V8sD1bN6c");
  plaintext.row =
      *CliAccessKey::decode(cliKeyJson(7, "active", "Claude Code · Studio", {"doc:read"}));
  service->setCreated(plaintext);
  window = std::make_unique<QWidget>();
  window->setGeometry(60, 200, 680, 260);  // lower than the card
  window->show();
  CliKeyRevealSheet card(plaintext, *service, ThemeManager::shared(),
                         QStringLiteral("https://dl.example.test/tq-cli"), window.get());
  card.open();
  ASSERT_TRUE(waitUntil([&] { return card.isVisible(); }));
  ASSERT_GT(card.frameGeometry().height(), window->frameGeometry().height());
  // Centred on the window it would start above it; it starts at the window's top instead.
  EXPECT_EQ(card.frameGeometry().top(), window->frameGeometry().top());
  card.reject();
}

TEST_F(CliKeyViewsTest, TheScopeEditSheetAsksBeforeWideningAndSendsANarrowingAtOnce) {
  serveList(viewList(twoKeys(), {}, 0));
  reload();
  fake.on("PATCH", kKeysPath + "/*", FakeReply::envelope());
  // Holds the write scope of the Feishu row without its read scope.
  const CliAccessKey key =
      *CliAccessKey::decode(cliKeyJson(4, "active", "Cursor", {"doc:read", "im"}));

  CliKeyScopeEditSheet sheet(key, *service, ThemeManager::shared(), window.get());
  sheet.show();
  EXPECT_EQ(sheet.picker()->selected(), (CliScopeSet{"doc:read", "im", "feishu:read"}));
  EXPECT_EQ(sheet.saveButton()->text(), "没有改动");
  EXPECT_FALSE(sheet.saveButton()->isEnabled());

  expandDetails(*sheet.picker());
  sheet.picker()->findChild<QAbstractButton*>("row:task:read")->click();
  sheet.picker()->findChild<QAbstractButton*>("cell:doc:write")->click();
  EXPECT_EQ(sheet.widenMessage(),
            "即将放开：云文档（可操作）、任务台（只读）。\n\n这枚密钥已经发出去了——它现在在哪些机器、"
            "哪些配置文件里，那些地方**同时**获得这些权限。拿不准就先撤销这枚、另建一枚新的。");
  shoot(sheet, "access-keys-scope-edit-light");
  sheet.saveButton()->click();
  KitConfirmSheet* confirm = openConfirm(&sheet);
  ASSERT_NE(confirm, nullptr);
  shoot(sheet, "access-keys-scope-edit-confirm-light");
  confirm->cancel();
  QApplication::processEvents();
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(sentTo("PATCH", kKeysPath + "/4/scopes"), 0);
  sheet.saveButton()->click();
  ASSERT_NE(openConfirm(&sheet), nullptr);
  openConfirm(&sheet)->confirm();
  ASSERT_TRUE(waitUntil([&] { return !sheet.isVisible(); }));
  EXPECT_EQ(sentTo("PATCH", kKeysPath + "/4/scopes"), 1);

  // Narrowing only: sent at once, no dialog.
  CliKeyScopeEditSheet narrow(key, *service, ThemeManager::shared(), window.get());
  narrow.show();
  expandDetails(*narrow.picker());
  narrow.picker()->findChild<QAbstractButton*>("cell:feishu:read")->click();
  EXPECT_EQ(narrow.picker()->selected(), CliScopeSet{"doc:read"});
  narrow.saveButton()->click();
  EXPECT_EQ(openConfirm(&narrow), nullptr);
  ASSERT_TRUE(waitUntil([&] { return !narrow.isVisible(); }));
  EXPECT_EQ(sentTo("PATCH", kKeysPath + "/4/scopes"), 2);

  setTheme(true);
  CliKeyScopeEditSheet dark(key, *service, ThemeManager::shared(), window.get());
  dark.show();
  expandDetails(*dark.picker());
  dark.picker()->findChild<QAbstractButton*>("row:task:read")->click();
  shoot(dark, "access-keys-scope-edit-dark");
  dark.saveButton()->click();
  shoot(dark, "access-keys-scope-edit-confirm-dark");
  setTheme(false);
}

TEST_F(CliKeyViewsTest, TheRenameSheetValidatesAndSavesOnlyAChangedLabel) {
  fake.on("PATCH", kKeysPath + "/*", FakeReply::envelope());
  const CliAccessKey key = *CliAccessKey::decode(cliKeyJson(3, "active", "Claude Code", {"doc:read"}));
  const CliAccessKey unnamed = *CliAccessKey::decode(cliKeyJson(6, "active", "", {"doc:read"}));
  const struct {
    const CliAccessKey* key;
    QString typed;
    QString title;
    bool canSave;
    QString validation;
  } cases[] = {
      {&key, "Claude Code", "没有改动", false, ""},
      {&key, "  Claude Code \n", "没有改动", false, ""},
      {&key, "Cursor", "保存", true, ""},
      {&key, QString(128, QChar(0x540D)), "保存", true, ""},
      {&key, QString(129, QChar(0x540D)), "保存", false, "备注名最多 128 个字符"},
      {&unnamed, "", "没有改动", false, "备注名不能为空"},
  };
  service->setActionError(QStringLiteral("上一次的错误"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.left(12).toStdString());
    CliKeyRenameSheet sheet(*c.key, *service, ThemeManager::shared(), window.get());
    sheet.show();
    EXPECT_EQ(service->actionError(), std::nullopt);  // cleared when it comes on screen
    sheet.labelField()->setText(c.typed);
    EXPECT_EQ(sheet.saveButton()->text(), c.title);
    EXPECT_EQ(sheet.canSave(), c.canSave);
    EXPECT_EQ(sheet.saveButton()->isEnabled(), c.canSave);
    const QLabel* validation = sheet.findChild<QLabel*>("validation");
    EXPECT_EQ(validation->isVisible() ? validation->text() : QString(), c.validation);
    const QString path = kKeysPath + QStringLiteral("/%1/label").arg(c.key->id);
    const int before = sentTo("PATCH", path);
    QTest::keyClick(sheet.labelField()->lineEdit(), Qt::Key_Return);
    if (c.canSave) {
      ASSERT_TRUE(waitUntil([&] { return !sheet.isVisible(); }));
      EXPECT_EQ(sentTo("PATCH", path), before + 1);
    } else {
      // A later list request marks the point by which a rename would have been sent.
      const int lists = sentTo("GET", kKeysPath);
      service->loadKeys();
      ASSERT_TRUE(waitUntil([&] { return sentTo("GET", kKeysPath) > lists; }));
      EXPECT_EQ(sentTo("PATCH", path), before);
      EXPECT_TRUE(sheet.isVisible());
    }
  }
  EXPECT_EQ(sentTo("PATCH", kKeysPath + "/3/label"), 2);

  for (const bool dark : {false, true}) {
    setTheme(dark);
    CliKeyRenameSheet sheet(key, *service, ThemeManager::shared(), window.get());
    sheet.show();
    sheet.labelField()->setText(QStringLiteral("Claude Code · 新的 Mac"));
    shoot(sheet, QStringLiteral("access-keys-rename-%1").arg(dark ? "dark" : "light"));
  }
  setTheme(false);
}

TEST_F(CliKeyViewsTest, RevokingAsksFirstAndSendsOnlyOnConfirm) {
  serveList(viewList(twoKeys(), {}, 0));
  CliKeysPrefsTab* tab = showTab();
  fake.on("DELETE", kKeysPath + "/*", FakeReply::envelope());
  KitButton* revoke = buttonTitled(tab, "撤销");
  ASSERT_NE(revoke, nullptr);
  revoke->click();
  ASSERT_NE(tab->revokeSheet(), nullptr);
  EXPECT_TRUE(shownTexts(tab->revokeSheet()).contains(
      "撤销后不能重新启用，只能生成新的密钥。\n正在用这枚密钥的 AI 工具会立刻失去访问权限（Claude Code · "
      "Studio）。"));
  shoot(*window, "access-keys-revoke-light");
  setTheme(true);
  shoot(*window, "access-keys-revoke-dark");
  setTheme(false);
  tab->revokeSheet()->cancel();
  QApplication::processEvents();
  EXPECT_EQ(sentTo("DELETE", kKeysPath + "/1"), 0);
  buttonTitled(tab, "撤销")->click();
  tab->revokeSheet()->confirm();
  ASSERT_TRUE(waitUntil([&] { return sentTo("DELETE", kKeysPath + "/1") == 1; }));
  // Renew straight from the row of the key that is about to expire.
  fake.on("POST", kKeysPath + "/2/renew", FakeReply::envelope());
  ASSERT_TRUE(waitUntil([&] { return buttonTitled(tab, "续期") != nullptr; }));
  buttonTitled(tab, "续期")->click();
  ASSERT_TRUE(waitUntil([&] { return sentTo("POST", kKeysPath + "/2/renew") == 1; }));
}

}  // namespace
