// A 5 MB Markdown file opened in a window of its own in the running program against
// velto-demo-service, timed as a user meets it: 打开文档窗口… (the open panel the files menu's
// "在独立窗口打开…" shows too), the file's path typed into the panel, and from the Return that
// accepts it to the file's first line painted in the page (its text laid out in the view), for a
// first and a second such file; and the program's whole process tree's memory 15 s after each.
// Needs a display and the build's test hook: `xvfb-run -a -s "-screen 0 1920x1080x24"
// build/bench/bench_office_open_in_app [runs]`.
#include "DemoRunFigures.h"
#include "platform/ProcessMemory.h"
#include "support/BuildPaths.h"
#include "support/DemoAppProcess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

using DemoRunFigures::failed;
using DemoRunFigures::Figures;

// About 5.2 MB of Markdown whose first line is `title`.
bool writeMarkdown(const QString& path, const QString& title) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QByteArray text = "# " + title.toUtf8() + "\n\n";
  for (int i = 0; text.size() < 5'200'000; ++i)
    text += "## 第 " + QByteArray::number(i) +
            " 节\n\n本节记录这一周的进展、遇到的问题和下一步的打算，附上相关的数字和链接。"
            "每一段都足够长，让预览像真实的文档那样排开。\n\n- 要点一\n- 要点二\n\n";
  return file.write(text) == text.size();
}

// When the page first shows `title` laid out in its view: the page's own clock (epoch ms), 0
// while it does not.
QString paintedAt(const QString& title) {
  return QStringLiteral(
             "(() => { const w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"
             " for (let n; (n = w.nextNode());) { if (!n.data.includes(%1)) continue;"
             " const r = document.createRange(); r.selectNodeContents(n);"
             " const b = r.getBoundingClientRect();"
             " if (b.height > 0 && b.bottom > 0 && b.top < innerHeight) return Date.now(); }"
             " return 0; })()")
      .arg(u'"' + title + u'"');
}

// The open panel, the path typed into it and Return; the time from that Return to the title
// painted, in ms. The command is answered before its panel opens: the panel's own loop would
// otherwise hold every answer until it closed.
std::optional<double> openInItsOwnWindow(DemoAppProcess& app, const QString& path,
                                         const QString& title) {
  app.ask({{"command", "trigger"}, {"name", "打开文档窗口…"}, {"later", true}});
  if (!app.waitShown("fileNameEdit", 10s) || !app.type("fileNameEdit", path)) return std::nullopt;
  const qint64 accepted = QDateTime::currentMSecsSinceEpoch();
  app.key("fileNameEdit", "Return");
  const QString script = paintedAt(title);
  const qint64 deadline = accepted + 60000;
  while (QDateTime::currentMSecsSinceEpoch() < deadline) {
    const QJsonObject answer = app.ask({{"command", "evaluate"},
                                        {"name", "OfficeWebContainer"},
                                        {"window", QFileInfo(path).fileName()},
                                        {"script", script}});
    const double at = answer.value("result").toDouble();
    if (at > 0) return at - double(accepted);
    QTest::qWait(20);
  }
  return std::nullopt;
}

bool measureOnce(Figures& figures) {
  DemoAppProcess app;
  const QString failure =
      app.start(QString::fromStdString(velto::test::buildPath(VELTO_PROGRAM)),
                QString::fromStdString(velto::test::buildPath(VELTO_DEMO_SERVICE_PROGRAM)));
  if (!failure.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(failure));
    return false;
  }
  if (!app.signIn() || !app.waitShown("composer-editor", 20s)) return failed("sign-in");
  const QString docs = QDir(app.home()).filePath(QStringLiteral("docs"));
  QDir().mkpath(docs);
  const QString first = docs + QStringLiteral("/第一份周报.md");
  const QString second = docs + QStringLiteral("/第二份周报.md");
  if (!writeMarkdown(first, QStringLiteral("第一份周报的开头")) ||
      !writeMarkdown(second, QStringLiteral("第二份周报的开头")))
    return failed("writing the files");
  const std::optional<qint64> pid = app.programPid();
  if (!pid) return failed("program pid");
  // The start-up's deferred work (the side panel's prewarm, the spare editor page) is done by
  // the time a person has found a file to open.
  QTest::qWait(5000);
  const std::optional<double> one =
      openInItsOwnWindow(app, first, QStringLiteral("第一份周报的开头"));
  if (!one) return failed("first file");
  figures["first_5mb_markdown_ms"] = *one;
  // Each file's cost as the tree holds it 15 s on, once the opening's passing garbage is mostly
  // collected (the engine does so some seconds after the page goes idle).
  QTest::qWait(15000);
  const std::optional<ProcessMemory> afterOne = ProcessMemory::ofTree(*pid);
  const std::optional<double> two =
      openInItsOwnWindow(app, second, QStringLiteral("第二份周报的开头"));
  if (!two) return failed("second file");
  figures["second_5mb_markdown_ms"] = *two;
  QTest::qWait(15000);
  const std::optional<ProcessMemory> afterTwo = ProcessMemory::ofTree(*pid);
  if (!afterOne || !afterTwo) return failed("memory");
  figures["one_file_tree_pss_mb_at_15s"] = double(afterOne->pssKiB) / 1024;
  figures["second_file_tree_pss_step_mb_at_15s"] =
      double(afterTwo->pssKiB - afterOne->pssKiB) / 1024;
  app.stop();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  return DemoRunFigures::runAndReport(argc, argv, measureOnce);
}
