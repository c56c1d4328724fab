// A large Markdown file's preview on the real page: it holds only the blocks near its view, and
// shows the text wherever it is scrolled to and after an edit.
#include "OfficeEditorRig.h"

#include <QRegularExpression>

namespace {

class OfficeEditorPreviewTest : public OfficeEditorRig {
 protected:
  // The preview's section numbers in view, from its headings.
  static QList<int> headingsInView(OfficeEditor& editor) {
    const QString text =
        eval(editor,
             QStringLiteral(
                 "(function () { var f = document.getElementById('sheet'), d = f.contentDocument,"
                 "  w = f.contentWindow; if (!d || !d.body) return '';"
                 "  return Array.from(d.querySelectorAll('h2')).filter(function (h) {"
                 "    var r = h.getBoundingClientRect(); return r.bottom > 0 && r.top < "
                 "w.innerHeight;"
                 "  }).map(function (h) { return h.textContent; }).join('|'); })()"))
            .toString();
    QList<int> numbers;
    for (const QString& heading : text.split(u'|', Qt::SkipEmptyParts)) {
      const auto match = QRegularExpression(QStringLiteral("第 (\\d+) 节")).match(heading);
      numbers << (match.hasMatch() ? match.captured(1).toInt() : -1);
    }
    return numbers;
  }
  static int previewNodes(OfficeEditor& editor) {
    return eval(editor, QStringLiteral("document.getElementById('sheet').contentDocument"
                                       ".querySelectorAll('*').length"))
        .toInt();
  }
  static QString previewText(OfficeEditor& editor) {
    return eval(editor, QStringLiteral("document.getElementById('sheet').contentDocument.body"
                                       ".textContent"))
        .toString();
  }
};

TEST_F(OfficeEditorPreviewTest, ALargeFileHoldsOnlyTheBlocksNearItsViewAndFollowsScrollAndEdits) {
  // Three blocks a section: a heading, a paragraph and a list.
  constexpr int kSections = 2000;
  QByteArray markdown;
  for (int i = 1; i <= kSections; ++i) {
    const QByteArray n = QByteArray::number(i);
    markdown += "## 第 " + n + " 节\n\n本节记录第 " + n +
                " 项工作的进展与下一步安排。\n\n- 报价单\n- 培训\n\n";
  }
  auto editor = open(writeFile(QStringLiteral("大文件.md"), markdown));
  editor->webView()->show();
  ASSERT_TRUE(opened(*editor));
  ASSERT_TRUE(waitUntil([&] { return headingsInView(*editor).value(0) == 1; }, 20s));
  EXPECT_LT(previewNodes(*editor), 3 * kSections / 20);

  // Halfway down, the sections about halfway through are in view, and still only a few.
  eval(*editor, QStringLiteral("var w = document.getElementById('sheet').contentWindow;"
                               "w.scrollTo(0, w.document.documentElement.scrollHeight / 2); true"));
  ASSERT_TRUE(waitUntil(
      [&] {
        const QList<int> shown = headingsInView(*editor);
        return !shown.isEmpty() && shown.first() > 1;
      },
      10s));
  const QList<int> middle = headingsInView(*editor);
  EXPECT_GT(middle.first(), kSections * 4 / 10);
  EXPECT_LT(middle.last(), kSections * 6 / 10);
  for (int i = 1; i < middle.size(); ++i) EXPECT_EQ(middle[i], middle[i - 1] + 1);
  EXPECT_LT(previewNodes(*editor), 3 * kSections / 20);

  // An edit to a section in view shows there, and the view stays on it.
  const int section = middle.first();
  const QString heading = QStringLiteral("## 第 %1 节").arg(section);
  const int at = QString::fromUtf8(markdown).indexOf(heading);
  ASSERT_GE(at, 0);
  const auto edited = ask(*editor, QStringLiteral("apply_edit"),
                          {{QStringLiteral("from"), at},
                           {QStringLiteral("to"), at + heading.size()},
                           {QStringLiteral("text"), heading + QStringLiteral("（已修订）")},
                           {QStringLiteral("expectedRevision"), editor->revision()}});
  ASSERT_EQ(outcome(edited), QStringLiteral("ok"));
  ASSERT_TRUE(
      waitUntil([&] { return previewText(*editor).contains(QStringLiteral("（已修订）")); }, 10s));
  EXPECT_EQ(headingsInView(*editor), middle);

  // Back at the top, the first section again.
  eval(*editor,
       QStringLiteral("document.getElementById('sheet').contentWindow.scrollTo(0, 0); true"));
  ASSERT_TRUE(waitUntil([&] { return headingsInView(*editor).value(0) == 1; }, 10s));
  EXPECT_FALSE(previewText(*editor).contains(QStringLiteral("（已修订）")));
}

}  // namespace
