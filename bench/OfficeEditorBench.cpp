// The office editor on its shipped page (under Xvfb): from creating the editor to the page
// reporting a 5 MB Markdown file (the largest it opens) loaded (the read, the bridge's "open" with the Base64 of the
// whole file, and the page's own parse). Counter "MB": the file's size.
//
//   xvfb-run -a build/bench/bench_office_editor --benchmark_repetitions=3
#include "office/OfficeFileIO.h"
#include "office/editor/OfficeEditor.h"
#include "web/OwnerConfig.h"
#include "web/WebDialogs.h"
#include "web/WebEngineStartup.h"
#include "web/WebProfile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

QString benchFile;
QString benchWeb;

class NoDialogs final : public WebDialogs {
 public:
  std::optional<QString> saveFileName(QWidget*, const QString&) override { return std::nullopt; }
  QStringList openFiles(QWidget*, bool, bool) override { return {}; }
  bool openExternally(const QUrl&) override { return false; }
  void revealFile(const QString&) override {}
};

void BM_CreateToLoaded(benchmark::State& state) {
  OwnerConfig owner;
  OfficeFileIO io;
  NoDialogs dialogs;
  QWebEngineProfile* profile = WebProfile::shared(benchWeb);
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    OfficeEditor editor(benchFile, OfficeEditor::Parts{owner.config, owner.settings, io, dialogs,
                                                       profile, nullptr, nullptr, {}, {}, {}});
    // Shown, as in its side-panel tab.
    editor.webView()->resize(960, 600);
    editor.webView()->show();
    const bool loaded = QTest::qWaitFor([&] { return editor.loaded(); }, 120000);
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    if (!loaded) {
      const QByteArray why = editor.status().toUtf8();
      state.SkipWithError(why.isEmpty() ? "the page never reported the file loaded" : why.data());
      break;
    }
  }
  state.counters["MB"] = static_cast<double>(QFileInfo(benchFile).size()) / 1e6;
}
BENCHMARK(BM_CreateToLoaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home(QDir::tempPath() + QStringLiteral("/velto-bench-XXXXXX"));
  if (!home.isValid()) return 2;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8() + "/.config");
  qputenv("XDG_DATA_HOME", home.path().toUtf8() + "/.local/share");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  WebEngineStartup::prepare();
  QApplication app(argc, argv);

  benchFile = home.filePath(QStringLiteral("大文件.md"));
  benchWeb = home.filePath(QStringLiteral("web"));
  QFile file(benchFile);
  if (!file.open(QIODevice::WriteOnly)) return 3;
  const QByteArray section =
      "## 第 N 节 季度经营回顾\n\n本季度华东区销售额同比增长 **12.5%**，重点客户续约率保持在九成以上。"
      "下季度将继续推进渠道下沉与新品试点。\n\n- 报价单模板更新\n- 新员工培训\n\n";
  // Just under the largest text file the editor opens.
  while (file.size() + section.size() <= 5'242'880) file.write(section);
  file.close();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
