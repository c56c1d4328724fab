// Quoting selections into the next chat turn: the shipped page's own source selections and
// chips, and, for the kinds the page does not show yet, a page that answers as scripted.
#include "OfficeEditorRig.h"

#include "office/OfficeTemplates.h"

namespace {

class OfficeEditorReferencesTest : public OfficeEditorRig {
 protected:
  OfficeOutcome<OfficeDone> capture(OfficeEditor& editor,
                                    std::optional<QJsonObject> target = std::nullopt) {
    std::optional<OfficeOutcome<OfficeDone>> out;
    editor.addSelectionReference(target, [&](OfficeOutcome<OfficeDone> done) { out = done; });
    EXPECT_TRUE(waitUntil([&] { return out.has_value(); }, 20s));
    return out.value_or(OfficeOutcome<OfficeDone>(OfficeError{QStringLiteral("<no answer>")}));
  }
  static QString said(const OfficeOutcome<OfficeDone>& outcome) {
    return outcome.isOk() ? QStringLiteral("ok") : outcome.error().message;
  }
  // Selects the first occurrence of `text`, as the page's own search does.
  void select(OfficeEditor& editor, const QString& text) {
    ASSERT_EQ(outcome(ask(editor, QStringLiteral("locate"), {{QStringLiteral("query"), text}})),
              QStringLiteral("ok"));
  }
  static QString chips(OfficeEditor& editor) {
    return eval(editor, QStringLiteral("Array.from(document.querySelectorAll('#references .chip'))"
                                       ".map(function (c) { return c.textContent; }).join('|')"))
        .toString();
  }

};

TEST_F(OfficeEditorReferencesTest, QuotesMarkdownSourceAndDropsQuotesOnEdit) {
  const QString body = QString(16001, u'字');
  const QString path = writeFile(QStringLiteral("长文.md"), (QStringLiteral("# 标题\n") + body).toUtf8());
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  struct Case {
    QString selected;  // empty: the cursor as opened
    QString expected;
  };
  const Case cases[] = {
      {{}, QStringLiteral("请在源码中选择 1—16000 字")},
      {QString(16001, u'字'), QStringLiteral("请在源码中选择 1—16000 字")},
      {QString(16000, u'字'), QStringLiteral("ok")},
      {QStringLiteral("# 标题"), QStringLiteral("ok")},
  };
  for (const Case& c : cases) {
    if (!c.selected.isEmpty()) select(*editor, c.selected);
    EXPECT_EQ(said(capture(*editor)), c.expected) << c.selected.size();
  }
  ASSERT_EQ(editor->references().items().size(), 2);
  EXPECT_EQ(editor->references().items().at(0).selection.value(QStringLiteral("text")).toString(),
            QString(16000, u'字'));
  EXPECT_EQ(editor->references().items().at(1).selection,
            (QJsonObject{{QStringLiteral("from"), 0},
                         {QStringLiteral("to"), 4},
                         {QStringLiteral("text"), QStringLiteral("# 标题")}}));
  EXPECT_TRUE(waitUntil([&] { return chips(*editor).endsWith(QStringLiteral("|# 标题")); }))
      << chips(*editor).toStdString();

  // The page's own "引用选区" button quotes the selection again; the chips stay in step.
  eval(*editor, QStringLiteral("document.getElementById('quote').click(); true"));
  EXPECT_TRUE(waitUntil([&] { return editor->references().items().size() == 3; }));
  EXPECT_TRUE(waitUntil([&] { return chips(*editor).count(u'|') == 2; }))
      << chips(*editor).toStdString();
  EXPECT_TRUE(editor->status().isEmpty()) << editor->status().toStdString();
  editor->webView()->resize(960, 540);
  editor->webView()->show();
  for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
    ASSERT_EQ(outcome(ask(*editor, QStringLiteral("configure"), {{QStringLiteral("theme"), theme}})),
              QStringLiteral("ok"));
    shoot(*editor->webView(), QStringLiteral("office-editor-references-") + theme);
  }

  // An edit moves the revision: the quotes go, and so do the page's chips.
  ASSERT_EQ(outcome(ask(*editor, QStringLiteral("apply_edit"),
                        {{QStringLiteral("from"), 0},
                         {QStringLiteral("to"), 0},
                         {QStringLiteral("text"), QStringLiteral("新")},
                         {QStringLiteral("expectedRevision"), editor->revision()}})),
            QStringLiteral("ok"));
  ASSERT_TRUE(waitUntil([&] { return editor->references().isEmpty(); }));
  EXPECT_TRUE(waitUntil([&] { return chips(*editor).isEmpty(); })) << chips(*editor).toStdString();

  // A request naming an old revision is refused before anything is read.
  postFromPage(*editor, QJsonObject{
      {QStringLiteral("proto"), QString::fromLatin1(OfficeEditor::proto)},
      {QStringLiteral("type"), QStringLiteral("reference_requested")},
      {QStringLiteral("instanceId"), *editor->instance()},
      {QStringLiteral("documentKey"), *editor->documentKey()},
      {QStringLiteral("payload"),
       QJsonObject{{QStringLiteral("action"), QStringLiteral("add")},
                   {QStringLiteral("target"),
                    QJsonObject{{QStringLiteral("expectedRevision"), 0}}}}}});
  EXPECT_TRUE(waitUntil([&] { return editor->status() == QStringLiteral("引用选区已变化"); }))
      << editor->status().toStdString();
}

// The native capture of each document kind against what a page answers.
TEST_F(OfficeEditorReferencesTest, CapturesEachKindFromWhatThePageAnswers) {
  struct Case {
    const char* kind;
    const char* replies;  // JSON: the answers by command
    std::optional<QJsonObject> target;
    QString expected;    // "ok" or the failure text
    QString text;        // the kept selection's text, when ok
  };
  const QJsonObject b2{{QStringLiteral("sheetId"), QStringLiteral("s1")},
                       {QStringLiteral("range"), QStringLiteral("A1:B2")}};
  const QJsonObject c3{{QStringLiteral("sheetId"), QStringLiteral("s1")},
                       {QStringLiteral("range"), QStringLiteral("A1:C3")}};
  const Case cases[] = {
      {"xlsx", R"({"read_context:selection": {"selection": {"kind": "range", "sheetId": "s1",
          "range": "A1:B2", "text": "品名\t数量"}}})", b2, "ok", "品名\t数量"},
      {"xlsx", R"({"read_context:selection": {"selection": {"kind": "range", "sheetId": "s1",
          "range": "A1:B2", "text": "品名"}}})", c3, "选区已变化", {}},
      {"csv", R"({"read_context:selection": {"selection": {"kind": "range", "sheetId": "s1",
          "range": "A1:B2", "text": "x"}}})", std::nullopt, "ok", "x"},
      {"csv", R"({"read_context:selection": {"selection": null}})", std::nullopt,
       "请先选择表格区域", {}},
      {"xlsx", R"({"read_context:selection": {"selection": {"kind": "range", "sheetId": "s1",
          "range": "A1:B2", "truncated": true}}})", std::nullopt, "表格选区无效或被截断", {}},
      {"xlsx", R"({"read_context:selection": {"selection": {"kind": "range", "sheetId": "s1",
          "range": "第一行"}}})", std::nullopt, "引用区域无效", {}},
      {"docx", R"({"read_context": {"selection": {"pi": 2, "endPi": 4, "from": 3, "to": 2,
          "part": "body"}}, "read_context:paragraphs": {"paragraphs": [
          {"pi": 2, "text": "第一段文字"}, {"pi": 3, "text": "第二段"}, {"pi": 4, "text": "第三段"}]}})",
       std::nullopt, "ok", "文字\n第二段\n第三"},
      {"docx", R"({"read_context": {"selection": {"pi": 0, "endPi": 50, "from": 0, "to": 1,
          "part": "body"}}})", std::nullopt, "请选择不超过 50 段的文字", {}},
      {"docx", R"({"read_context": {"selection": {"pi": 0, "endPi": 0, "from": 0, "to": 9,
          "part": "body"}}, "read_context:paragraphs": {"paragraphs": [{"pi": 0, "text": "短"}]}})",
       std::nullopt, "选区已变化", {}},
      {"docx", R"({"read_context": {"selection": {"pi": 0, "endPi": 0, "from": 0, "to": 1,
          "part": "body"}}, "read_context:paragraphs": {"paragraphs": [{"pi": 0, "text": "短",
          "truncated": true}]}})", std::nullopt, "选区被截断", {}},
      {"pdf", R"({"read_context": {"selection": "合同金额为十万元", "page": 2}})", std::nullopt,
       "ok", "合同金额为十万元"},
      {"pdf", R"({"read_context": {"selection": ""}})", std::nullopt,
       "请先选择文字；扫描 PDF 需先识别文字", {}},
      {"pptx", R"({"read_context:selection": {}})", std::nullopt, "请先选择 PPT 对象", {}},
  };
  for (const Case& c : cases) {
    const QString kind = QString::fromLatin1(c.kind);
    SCOPED_TRACE(kind.toStdString() + " " + c.replies);
    const QString path = writeFile(QStringLiteral("资料.") + kind,
                                   kind == QLatin1String("pdf") ? QByteArray("%PDF-1.7")
                                   : blankOfficeTemplates().value(kind, "品名,数量\n"));
    auto editor = open(path);
    scriptPage(*editor, kind, QString::fromUtf8(c.replies));
    EXPECT_EQ(said(capture(*editor, c.target)), c.expected);
    if (c.expected != QStringLiteral("ok")) {
      EXPECT_TRUE(editor->references().isEmpty());
      continue;
    }
    ASSERT_EQ(editor->references().items().size(), 1);
    const OfficeReference kept = editor->references().items().first();
    EXPECT_EQ(kept.revision, 3);
    EXPECT_EQ(kept.selection.value(QStringLiteral("text")).toString(), c.text);
    EXPECT_TRUE(waitUntil([&] { return !lastSeen(*editor, QStringLiteral("set_references")).isEmpty(); }));
    EXPECT_TRUE(lastSeen(*editor, QStringLiteral("set_references")).contains(c.text.left(1)));
    if (kind == QLatin1String("pdf")) {
      EXPECT_EQ(kept.selection.value(QStringLiteral("page")), QJsonValue(2));
      EXPECT_EQ(kept.selection.value(QStringLiteral("readOnlyContent")), QJsonValue(true));
    }
  }
}

// A PDF selection without a page keeps page null; a revision that moves during the capture
// keeps nothing.
TEST_F(OfficeEditorReferencesTest, KeepsNothingWhenTheRevisionMovesDuringTheCapture) {
  const QString path = writeFile(QStringLiteral("合同.pdf"), "%PDF-1.7");
  auto editor = open(path);
  scriptPage(*editor, QStringLiteral("pdf"), QStringLiteral(R"({"read_context": {"selection": "甲方"}})"));
  ASSERT_EQ(said(capture(*editor)), QStringLiteral("ok"));
  EXPECT_EQ(editor->references().items().first().selection.value(QStringLiteral("page")),
            QJsonValue(QJsonValue::Null));

  eval(*editor, QStringLiteral("window.__count = 0;"
                               "Object.defineProperty(window.__replies, 'get_state', { get: "
                               "function () { return { revision: 3 + (window.__count++ > 0 ? 1 : 0) }; }"
                               " }); true"));
  EXPECT_EQ(said(capture(*editor)), QStringLiteral("文件或选区已变化，或引用超过 16000 字"));
}

// A long quote in a pane narrower than the bar's row: its chip is cut short with an ellipsis and
// every part of the bar, 保存 among them, stays on the one row.
TEST_F(OfficeEditorReferencesTest, ALongChipIsCutShortInANarrowPaneAndTheBarKeepsItsRow) {
  struct Case {
    QString name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {QStringLiteral("纪要.md"), QByteArrayLiteral("# 纪要\n\n第一条\n")},
      {QStringLiteral("外来汇报.pptx"),
       contents(QStringLiteral(":/fixtures/libreoffice-deck.pptx"))},
      {QStringLiteral("外来销售.xlsx"),
       contents(QStringLiteral(":/fixtures/libreoffice-sales.xlsx"))},
  };
  for (const Case& c : cases) {
    auto editor = open(writeFile(c.name, c.bytes));
    editor->webView()->resize(420, 560);
    editor->webView()->show();
    ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
    // Sheets name a quote by its sheet and range, the other kinds by its text.
    const QJsonArray items{QJsonObject{
        {QStringLiteral("text"), QStringLiteral("对象 41：(sp) 季度经营汇报与下季度计划")},
        {QStringLiteral("sheetName"), QStringLiteral("第一季度各门店销售明细汇总")},
        {QStringLiteral("range"), QStringLiteral("A1:F40")}}};
    ASSERT_EQ(outcome(ask(*editor, QStringLiteral("set_references"),
                          {{QStringLiteral("expectedRevision"), editor->revision()},
                           {QStringLiteral("items"), items}})),
              QStringLiteral("ok"));
    ASSERT_TRUE(
        waitUntil([&] { return eval(*editor, QStringLiteral("innerWidth")).toInt() == 420; }));
    // The rows the bar's shown parts sit on, by their middles, and whether the chip is cut short.
    const QString layout = QStringLiteral(
        "(() => { const bar = [...document.querySelectorAll('header.bar')].find(b => "
        "b.offsetParent);"
        " const rows = new Set([...bar.children].filter(e => e.offsetParent && e.offsetWidth > 0)"
        "   .map(e => { const r = e.getBoundingClientRect(); return Math.round((r.top + r.bottom) "
        "/ 4); }));"
        " const chip = bar.querySelector('.chip');"
        " const save = [...bar.querySelectorAll('button.primary')].pop().getBoundingClientRect();"
        " return [rows.size, chip && chip.scrollWidth > chip.clientWidth, save.right <= "
        "innerWidth].join(','); })()");
    EXPECT_EQ(eval(*editor, layout).toString().toStdString(), "1,true,true")
        << c.name.toStdString();
  }
}

}  // namespace
