#pragma once

// One editor on the real shipped page, in a real web view on X, over files in the test's HOME:
// a clock the test fires by hand, dialogs answered as the test says, and helpers that drive
// the page as a person or the page itself would.
#include "OfficeDeckFixture.h"

#include "office/OfficeFileIO.h"
#include "office/OfficePrivateClipboard.h"
#include "office/editor/OfficeEditor.h"
#include "support/LibreOfficeReader.h"
#include "support/LogCapture.h"
#include "support/ScreenshotSettle.h"
#include "support/TestEnvironment.h"
#include "web/OwnerConfig.h"
#include "web/WebDialogs.h"
#include "web/WebProfile.h"
#include "web/host/WebView.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <deque>
#include <optional>

using namespace std::chrono_literals;

// Steps run only when the test fires them.
class ManualClock final : public OfficeEditorClock {
 public:
  struct Item {
    std::chrono::milliseconds delay;
    bool repeating = false;
    bool live = true;
    QPointer<QObject> context;
    std::function<void()> step;
  };

  Cancel after(std::chrono::milliseconds delay, QObject* context,
               std::function<void()> step) override {
    return add(delay, context, std::move(step), false);
  }
  Cancel every(std::chrono::milliseconds interval, QObject* context,
               std::function<void()> step) override {
    return add(interval, context, std::move(step), true);
  }

  // Fires every live step scheduled with `delay`; how many ran.
  int fire(std::chrono::milliseconds delay) {
    int ran = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto item = items[i];
      if (!item->live || item->delay != delay || !item->context) continue;
      if (!item->repeating) item->live = false;
      item->step();
      ++ran;
    }
    return ran;
  }
  int live(std::chrono::milliseconds delay) const {
    int count = 0;
    for (const auto& item : items) count += item->live && item->delay == delay;
    return count;
  }

  std::vector<std::shared_ptr<Item>> items;

 private:
  Cancel add(std::chrono::milliseconds delay, QObject* context, std::function<void()> step,
             bool repeating) {
    auto item = std::make_shared<Item>(Item{delay, repeating, true, context, std::move(step)});
    items.push_back(item);
    return [item] { item->live = false; };
  }
};

// Answers the save panel and the questions as the test says, and records what was asked.
class ScriptedEditorDialogs final : public WebDialogs {
 public:
  std::optional<QString> saveAs;
  std::deque<int> answers;  // the button clicked for each question; none left: -1
  std::optional<QString> promptAnswer;
  QStringList suggested;
  QStringList asked;  // "title|text|button,button"

  std::optional<QString> saveFileName(QWidget*, const QString& name) override {
    suggested << name;
    return saveAs;
  }
  QStringList openFiles(QWidget*, bool, bool) override { return {}; }
  bool openExternally(const QUrl&) override { return false; }
  void revealFile(const QString&) override {}
  int ask(QWidget*, const QString& title, const QString& text,
          const QStringList& buttons) override {
    asked << title + u'|' + text + u'|' + buttons.join(u',');
    if (answers.empty()) return -1;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<QString> askText(QWidget*, const QString& title, const QString& text,
                                 const QString& initial) override {
    asked << title + u'|' + text + u'|' + initial;
    return promptAnswer;
  }
};

class OfficeEditorRig : public ::testing::Test {
 protected:
  void SetUp() override {
    // One profile for the process, in the process's own folder (each case has a HOME of its own).
    profile = WebProfile::shared(qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/web"));
    owner.config.setTenantCode(QStringLiteral("T1"));
    owner.config.setUserUnionId(QStringLiteral("u1"));
  }

  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = QDir(temporaryHome()).filePath(QStringLiteral("docs/") + name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
  }
  // After an edit: 保存 in a package page's bar, then the names of the entries the saved file
  // changed against `original` ("!names" when its list of entries differs; none when no save
  // landed in time).
  static QStringList saveAndListChanged(OfficeEditor& editor, const QString& path,
                                        const QMap<QString, QByteArray>& original) {
    EXPECT_TRUE(waitUntil([&] { return editor.dirty(); }));
    eval(editor, QStringLiteral("Array.from(document.querySelectorAll('header.bar "
                                "button.primary')).pop().click(); true"));
    if (!waitUntil([&] { return !editor.dirty() && OfficeDeckFixture::entries(path) != original; },
                   20s))
      return {};
    const QMap<QString, QByteArray> saved = OfficeDeckFixture::entries(path);
    if (saved.keys() != original.keys()) return {QStringLiteral("!names")};
    QStringList changed;
    for (auto it = original.cbegin(); it != original.cend(); ++it)
      if (saved.value(it.key()) != it.value()) changed << it.key();
    return changed;
  }
  // The file as LibreOffice reads it back, converted with `filter` (`--convert-to`) into a file
  // named `output`; none when LibreOffice is not installed.
  static std::optional<QByteArray> libreOfficeReadBack(const QString& path, const QString& filter,
                                                       const QString& output) {
    const QString soffice = libreOfficeReading(path);
    if (soffice.isEmpty()) {
      // Named in the suite's list of what it skipped (scripts/skipped-cases).
      ::testing::Test::RecordProperty("read_back_skipped",
                                      "LibreOffice with its module for ." +
                                          QFileInfo(path).suffix().toStdString() +
                                          " files is not installed");
      return std::nullopt;
    }
    const QString out = QDir(temporaryHome()).filePath(QStringLiteral("lo-out"));
    QProcess convert;
    convert.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + temporaryHome() +
                                QStringLiteral("/lo-profile"),
                            QStringLiteral("--headless"), QStringLiteral("--convert-to"), filter,
                            QStringLiteral("--outdir"), out, path});
    EXPECT_TRUE(convert.waitForFinished(120000));
    return contents(QDir(out).filePath(output));
  }
  // The LibreOffice-made fixture `fixture` written into the test's HOME as `name`.
  QString writeFixture(const QString& name, const QString& fixture) {
    return writeFile(name, contents(QStringLiteral(":/fixtures/") + fixture));
  }
  // Puts the caret at the end of the drawn text that takes typing and reads `text`, in a shown,
  // focused view; false when no such text takes typing.
  static bool caretAtEndOf(OfficeEditor& editor, const QString& text) {
    editor.webView()->show();
    editor.webView()->activateWindow();
    editor.webView()->setFocus();
    const QString script =
        QStringLiteral(
            "(() => { const host = [...document.querySelectorAll('.typable')].find((h) => "
            "h.dataset.text"
            " === %1); if (!host || host.contentEditable !== 'true') return false; host.focus();"
            " const r = document.createRange(); r.selectNodeContents(host); r.collapse(false);"
            " getSelection().removeAllRanges(); getSelection().addRange(r);"
            " return document.activeElement === host; })()")
            .arg(QString::fromUtf8(
                QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).mid(1).chopped(1)));
    return waitUntil([&] { return eval(editor, script).toBool(); });
  }
  // A real click at the page's point (x, y) (CSS pixels of the page at its own zoom).
  static void clickAt(OfficeEditor& editor, const QPointF& point) {
    QTest::mouseClick(editor.webView()->focusProxy(), Qt::LeftButton, {}, point.toPoint());
  }
  // Where a script's element is on the page, as the centre of its box, or near its top left
  // corner with `inset`; (-1, -1) when there is none.
  static QPointF pointOf(OfficeEditor& editor, const QString& element, int inset = 0) {
    const QVariantList box =
        eval(editor, QStringLiteral("(() => { const e = %1; if (!e) return [-1, -1, 0, 0];"
                                    " const b = e.getBoundingClientRect();"
                                    " return [b.left, b.top, b.width, b.height]; })()")
                         .arg(element))
            .toList();
    if (box.size() != 4 || box.at(0).toDouble() < 0) return {-1, -1};
    if (inset > 0) return {box.at(0).toDouble() + inset, box.at(1).toDouble() + inset};
    return {box.at(0).toDouble() + box.at(2).toDouble() / 2,
            box.at(1).toDouble() + box.at(3).toDouble() / 2};
  }
  // What a sheet page's name box says is selected ("B3").
  static QString nameBox(OfficeEditor& editor) {
    return eval(editor,
                QStringLiteral("(document.querySelector('.fortune-name-box') || {}).textContent"))
        .toString();
  }
  // Selects `cell` of a sheet page as a user does: a click into the grid, Ctrl+arrows up to A1
  // (the grid may have scrolled down with the typing), then the arrow keys.
  static void goTo(OfficeEditor& editor, const QString& cell) {
    const QString area = QStringLiteral("document.querySelector('.fortune-cell-area')");
    ASSERT_TRUE(waitUntil([&] { return pointOf(editor, area).x() >= 0; }));
    clickAt(editor, pointOf(editor, area, 8));
    for (int i = 0; i < 20 && nameBox(editor) != u"A1"; ++i) {
      const QString was = nameBox(editor);
      const bool top = QRegularExpression(QStringLiteral("^[A-Z]+1$")).match(was).hasMatch();
      press(editor, top ? Qt::Key_Left : Qt::Key_Up, 1, Qt::ControlModifier);
      waitUntil([&] { return nameBox(editor) != was; });
    }
    ASSERT_TRUE(waitUntil([&] { return nameBox(editor) == QStringLiteral("A1"); }))
        << nameBox(editor).toStdString();
    const QRegularExpressionMatch ref =
        QRegularExpression(QStringLiteral("^([A-Z])(\\d+)$")).match(cell);
    press(editor, Qt::Key_Down, ref.captured(2).toInt() - 1);
    press(editor, Qt::Key_Right, ref.captured(1).at(0).unicode() - 'A');
    ASSERT_TRUE(waitUntil([&] { return nameBox(editor) == cell; }))
        << nameBox(editor).toStdString();
  }
  // Types `text` into the selected cell of a sheet page and ends it with `key`: Latin keys as
  // the keyboard gives them, other characters as text of their own, each once the cell shows
  // the one before, as a user sees it.
  static void typeInto(OfficeEditor& editor, const QString& text, Qt::Key key = Qt::Key_Return,
                       Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QString typed =
        QStringLiteral("(document.querySelector('.luckysheet-cell-input') || {}).textContent");
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (text.at(i).unicode() < 128)
        typeText(editor, QString(text.at(i)));
      else
        QTest::sendKeyEvent(QTest::Click, editor.webView()->focusProxy(), Qt::Key_unknown,
                            text.at(i), Qt::NoModifier);
      EXPECT_TRUE(waitUntil([&] { return eval(editor, typed).toString() == text.left(i + 1); }))
          << text.toStdString() << ": " << eval(editor, typed).toString().toStdString();
    }
    press(editor, key, 1, modifiers);
    // As a user sees the cell take the text before typing on.
    const QString editing = QStringLiteral(
        "(document.querySelector('.luckysheet-input-box') || { style: {} }).style.zIndex");
    EXPECT_TRUE(
        waitUntil([&] { return eval(editor, editing).toString() != QStringLiteral("19"); }));
  }
  // Real key presses into the page, as a person types them.
  static void press(OfficeEditor& editor, Qt::Key key, int times = 1,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    for (int i = 0; i < times; ++i) QTest::keyClick(editor.webView()->focusProxy(), key, modifiers);
  }
  static void typeText(OfficeEditor& editor, const QString& text) {
    QTest::keyClicks(editor.webView()->focusProxy(), text);
  }
  static QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  std::unique_ptr<OfficeEditor> open(const QString& path, QUrl base = {}) {
    auto editor = std::make_unique<OfficeEditor>(
        path, OfficeEditor::Parts{owner.config, owner.settings, io, dialogs, profile, nullptr,
                                  clock, base, nullptr, clipboard, nullptr, {}});
    editor->webView()->resize(900, 560);
    return editor;
  }
  // An editor on `path` in a shown, focused view of 1200 by 800, through its opening.
  std::unique_ptr<OfficeEditor> openShown(const QString& path) {
    auto editor = open(path);
    editor->webView()->resize(1200, 800);
    EXPECT_TRUE(opened(*editor)) << editor->status().toStdString();
    editor->webView()->show();
    editor->webView()->activateWindow();
    return editor;
  }
  // Loaded and through its opening: the status line is empty again.
  static bool opened(OfficeEditor& editor) {
    return waitUntil([&] { return editor.loaded() && editor.status().isEmpty(); }, 30s);
  }

  // A bridge command as any caller sends it, waited for.
  OfficeOutcome<QJsonObject> ask(OfficeEditor& editor, const QString& command,
                                 const QJsonObject& payload = {}) {
    std::optional<OfficeOutcome<QJsonObject>> out;
    editor.request(command, payload, [&](OfficeOutcome<QJsonObject> result) { out = result; });
    EXPECT_TRUE(waitUntil([&] { return out.has_value(); }, 20s)) << command.toStdString();
    return out.value_or(OfficeOutcome<QJsonObject>(OfficeError{QStringLiteral("<no answer>")}));
  }
  static QString outcome(const OfficeOutcome<QJsonObject>& result) {
    return result.isOk() ? QStringLiteral("ok") : result.error().message;
  }

  // Runs a script in the page's main world and waits for its value.
  static QVariant eval(OfficeEditor& editor, const QString& script) {
    QVariant out;
    bool done = false;
    editor.webView()->evaluate(script, [&](const QVariant& value) {
      out = value;
      done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }, 10s));
    return out;
  }
  // Posts a message as the page would, through its own bridge object.
  static void postFromPage(OfficeEditor& editor, const QJsonValue& body) {
    const QByteArray json = QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact);
    eval(editor, QStringLiteral("window.__VELTO_OFFICE_NATIVE__.postMessage(%1[0]); true")
                     .arg(QString::fromUtf8(json)));
  }
  // What the page reads at `url` (its own request, as the page makes it), as Base64;
  // "<failed>" when the address gives nothing.
  static QString readInPage(OfficeEditor& editor, const QString& url) {
    const QByteArray quoted = QJsonDocument(QJsonArray{url}).toJson(QJsonDocument::Compact);
    eval(editor,
         QStringLiteral(
             "window.__read = null; (function () { var r = new XMLHttpRequest(); r.open('GET', "
             "%1[0]);"
             "r.responseType = 'arraybuffer';"
             "r.onload = function () { window.__read = r.status === 200 ? "
             "btoa(String.fromCharCode.apply("
             "null, new Uint8Array(r.response))) : '<failed>'; };"
             "r.onerror = function () { window.__read = '<failed>'; }; r.send(); })(); true")
             .arg(QString::fromUtf8(quoted)));
    QString read;
    EXPECT_TRUE(waitUntil(
        [&] {
          read = eval(editor, QStringLiteral("window.__read")).toString();
          return !read.isEmpty();
        },
        10s));
    return read;
  }
  // The page text as the page holds it.
  QString pageText(OfficeEditor& editor) {
    const auto context = ask(editor, QStringLiteral("read_context"));
    return context.isOk() ? context.value().value(QStringLiteral("text")).toString()
                          : context.error().message;
  }
  // Takes the page over with a receiver that answers each command from `window.__replies`
  // (keyed "command" or "command:query"; every envelope is noted in `window.__seen`), then announces a page of `kind` to the editor.
  void scriptPage(OfficeEditor& editor, const QString& kind, const QString& replies,
                  const QJsonObject& ready = {}) {
    // The shipped page has refused the kind, opened the file or failed to: it is settled.
    ASSERT_TRUE(waitUntil(
        [&] {
          return editor.status().startsWith(QStringLiteral("网页尚未支持")) ||
                 (editor.instance() && !editor.status().startsWith(QStringLiteral("正在连接")) &&
                  (editor.loaded() || !editor.status().isEmpty()));
        },
        30s));
    eval(editor, QStringLiteral(
        "window.__VELTO_OFFICE_RECEIVE__({ proto: 'ivra/local/1', type: 'hush' });"
        "window.__replies = %1; window.__seen = [];"
        "window.__VELTO_OFFICE_RECEIVE__ = function (e) {"
        "  if (!e.reqId) { window.__seen.push(e.type + ' ' + JSON.stringify(e.payload)); return; }"
        "  if (e.type === 'open') window.__key = e.payload.documentKey;"
        "  var q = e.payload.query || (e.payload.part ? 'paragraphs' : '');"
        "  var key = e.type + (q ? ':' + q : '');"
        "  window.__seen.push(key + ' ' + JSON.stringify(e.payload));"
        "  var reply = window.__replies[key] || window.__replies[e.type] || {};"
        "  window.__VELTO_OFFICE_NATIVE__.postMessage({ proto: e.proto, type: e.type + '.result',"
        "    instanceId: e.instanceId, documentKey: window.__key, reqId: e.reqId,"
        "    payload: Object.assign({ ok: true, revision: 3, loaded: true }, reply) }); };"
        "true")
                     .arg(replies));
    QJsonObject announced = ready;
    announced.insert(QStringLiteral("formats"), QJsonArray{kind});
    announced.insert(QStringLiteral("saveConfirmation"), true);
    announced.insert(QStringLiteral("commands"),
                     QJsonArray{QStringLiteral("configure"), QStringLiteral("open"),
                                QStringLiteral("get_state"), QStringLiteral("read_context"),
                                QStringLiteral("set_mode"), QStringLiteral("set_references")});
    postFromPage(editor, QJsonObject{
        {QStringLiteral("proto"), QString::fromLatin1(OfficeEditor::proto)},
        {QStringLiteral("type"), QStringLiteral("ready")},
        {QStringLiteral("instanceId"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {QStringLiteral("payload"), announced}});
    ASSERT_TRUE(waitUntil([&] { return editor.documentKey().has_value(); }, 20s))
        << editor.status().toStdString();
  }
  // The last envelope a scripted page received that starts with `prefix`, as "type payload".
  static QString lastSeen(OfficeEditor& editor, const QString& prefix) {
    return eval(editor, QStringLiteral("window.__seen.filter(function (s) { return s.indexOf('%1')"
                                       " === 0; }).pop() || ''")
                            .arg(prefix))
        .toString();
  }
  // A picture of `widget` into VELTO_SCREENSHOT_DIR, when it is set.
  static void shoot(QWidget& widget, const QString& name) {
    const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    settleForScreenshot(widget);
    EXPECT_TRUE(widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
  }
  // The kinds of message sent to the page since `log` was made, in order.
  static QStringList sent(const LogCapture& log) {
    QStringList out;
    for (const QString& line : log.messages())
      if (line.startsWith(QStringLiteral("→ "))) out << line.mid(2);
    return out;
  }

  OwnerConfig owner;
  OfficeFileIO io;
  ScriptedEditorDialogs dialogs;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<OfficePrivateClipboard> clipboard = std::make_shared<OfficePrivateClipboard>();
  QWebEngineProfile* profile = nullptr;
};
