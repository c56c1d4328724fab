// The office editor on its shipped page (under Xvfb), from creating the editor to the page
// reporting the document loaded: a 5 MB Markdown file (the largest it opens), a 20,000-row
// workbook, a 200-page PDF up to its first page drawn and a 100-slide deck up to the slides in
// view drawn. Each fixture three ways: "cold" (the editor loads its own page),
// "first_after_sign_in" (on the spare page the app keeps once signed in) and "warm" (a second
// document of the kind, the first still open). The yardstick in the same run: a bare web view of
// the same profile loading a one-line page (its first and its later loads). Then the tree's PSS
// (this process and the engine's) with one document open and with six (one of each kind and a
// second Markdown file), held as the side panel holds them: tabs of one window, the newest shown.
// Each opening prints the page's own timeline to stderr ("breakdown": when the page's document
// began, each file it fetched, and the bridge's "velto-" marks, in ms from creation). Then a
// workbook of 2.3 million texts mixing Chinese and Latin in LibreOffice's form (each a run per
// script with its font; 287,000 rows of 8, about 30 MB packed, 680 MB unpacked), written when
// that case runs: from creating the editor to its first rows shown, with the page renderer's PSS
// then, at its peak and once the rest is read (or left out past what the page keeps).
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_office_editor
// (one case: add --benchmark_filter=LibreOfficeRichText)
#include "ProcessTreeReport.h"
#include "core/OfficeEditorKind.h"
#include "office/OfficeFileIO.h"
#include "office/editor/OfficeDeckFixture.h"
#include "office/editor/OfficeEditor.h"
#include "office/editor/OfficeEditorPages.h"
#include "platform/ProcessMemory.h"
#include "support/OfficeFixture.h"
#include "web/OwnerConfig.h"
#include "web/WebDialogs.h"
#include "web/WebEngineStartup.h"
#include "web/WebProfile.h"
#include "web/host/WebView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

QString benchFile;
QString benchWorkbook;
QString benchPdf;
QString benchDeck;
QString benchDocument;
// The spare pages, as the app keeps them once signed in; null: each editor loads its own.
OfficeEditorPages* benchPages = nullptr;
bool useSpares = false;
QString benchWeb;
constexpr int kPdfPages = 200;
constexpr int kDeckSlides = 100;

class NoDialogs final : public WebDialogs {
 public:
  std::optional<QString> saveFileName(QWidget*, const QString&) override { return std::nullopt; }
  QStringList openFiles(QWidget*, bool, bool) override { return {}; }
  bool openExternally(const QUrl&) override { return false; }
  void revealFile(const QString&) override {}
};

// Runs the event loop until `done` holds. Not QTest::qWaitFor: it sleeps 10 ms between rounds of
// events, and the web engine's browser side runs its tasks on this loop, so every step of a
// navigation or a bridge message would wait out those sleeps (a bare page took 2.3 s instead of
// 0.2 s).
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  if (done()) return true;
  QEventLoop loop;
  QTimer poll;
  QElapsedTimer waited;
  waited.start();
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done() || waited.elapsed() > timeoutMs) loop.quit();
  });
  poll.start(1);
  loop.exec();
  return done();
}

bool firstPageDrawn(OfficeEditor& editor) {
  bool done = false;
  bool drawn = false;
  editor.webView()->evaluate(
      QStringLiteral("!!document.querySelector('.pdf-sheet[data-page=\"1\"][data-ready=\"1\"], "
                     "#pptx[data-drawn=\"1\"]')"),
      [&](const QVariant& value) {
        drawn = value.toBool();
        done = true;
      });
  (void)waitFor([&] { return done; }, 10000);
  return drawn;
}

double nowMs() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count()) /
         1000.0;
}

// The page's own timeline of the opening, relative to the editor's creation: when its document
// began (the page process and navigation before it), each file it fetched, and its "velto-"
// marks (bridge set up, "ready", "open" received, the bytes decoded, "open" answered).
QString pageBreakdown(OfficeEditor& editor, double createdMs) {
  QString text;
  bool done = false;
  editor.webView()->evaluate(
      QStringLiteral(
          "JSON.stringify({ origin: performance.timeOrigin,"
          " nav: performance.getEntriesByType('navigation').map(e => [e.responseEnd, "
          "e.domContentLoadedEventEnd, e.loadEventEnd])[0] || [],"
          " files: performance.getEntriesByType('resource').map(e => [e.name.split('/').pop(), "
          "e.startTime, e.responseEnd]),"
          " marks: performance.getEntriesByType('mark').filter(e => e.name.startsWith('velto-'))"
          ".map(e => [e.name.slice(6), e.startTime]) })"),
      [&](const QVariant& value) {
        const QJsonObject page = QJsonDocument::fromJson(value.toString().toUtf8()).object();
        const double origin = page.value(QStringLiteral("origin")).toDouble() - createdMs;
        const auto at = [origin](const QJsonValue& v) {
          return QString::number(qRound(origin + v.toDouble()));
        };
        text = QStringLiteral("page=") + QString::number(qRound(origin));
        const QJsonArray nav = page.value(QStringLiteral("nav")).toArray();
        if (nav.size() == 3)
          text += QStringLiteral(" html=") + at(nav[0]) + QStringLiteral(" dom=") + at(nav[1]) +
                  QStringLiteral(" onload=") + at(nav[2]);
        for (const QJsonValue& file : page.value(QStringLiteral("files")).toArray())
          text += u' ' + file[0].toString() + u'=' + at(file[1]) + u'-' + at(file[2]);
        for (const QJsonValue& mark : page.value(QStringLiteral("marks")).toArray())
          text += u' ' + mark[0].toString() + u'=' + at(mark[1]);
        done = true;
      });
  (void)waitFor([&] { return done; }, 10000);
  return text;
}

struct Opened {
  std::unique_ptr<OfficeEditor> editor;
  double seconds = 0;
  QString error;
};

// From creating the editor to the page reporting `path` loaded, and with `untilDrawn` on to its
// first page drawn (a PDF's, a deck's slides); the breakdown goes to stderr under `label`. With
// `tabs` the editor's view becomes the current one of those, as a new side-panel tab does.
Opened openOnce(const QString& path, bool untilDrawn, const char* label,
                QStackedWidget* tabs = nullptr) {
  static OwnerConfig owner;
  static OfficeFileIO io;
  static NoDialogs dialogs;
  QWebEngineProfile* profile = WebProfile::shared(benchWeb);
  Opened opened;
  QElapsedTimer timer;
  timer.start();
  const double created = nowMs();
  opened.editor =
      std::make_unique<OfficeEditor>(path, OfficeEditor::Parts{owner.config,
                                                               owner.settings,
                                                               io,
                                                               dialogs,
                                                               profile,
                                                               nullptr,
                                                               nullptr,
                                                               {},
                                                               {},
                                                               {},
                                                               nullptr,
                                                               {},
                                                               useSpares ? benchPages : nullptr});
  OfficeEditor& editor = *opened.editor;
  // Shown, as in its side-panel tab.
  if (tabs) {
    tabs->addWidget(editor.webView());
    tabs->setCurrentWidget(editor.webView());
  } else {
    editor.webView()->resize(960, 600);
    editor.webView()->show();
  }
  bool loaded = waitFor([&] { return editor.loaded(); }, 120000);
  const double loadedAt = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  if (loaded && untilDrawn) loaded = waitFor([&] { return firstPageDrawn(editor); }, 60000);
  opened.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  if (!loaded) {
    opened.error = editor.status().isEmpty()
                       ? QStringLiteral("the page never reported the file loaded")
                       : editor.status();
    return opened;
  }
  std::fprintf(
      stderr, "breakdown %s ms: %s loaded=%d%s\n", label,
      qPrintable(pageBreakdown(editor, created)), qRound(loadedAt),
      untilDrawn ? qPrintable(QStringLiteral(" drawn=%1").arg(qRound(opened.seconds * 1000))) : "");
  return opened;
}

// A copy of `path` under another name: the second document of its kind.
QString secondCopy(const QString& path) {
  const QFileInfo info(path);
  const QString copy = info.dir().filePath(QStringLiteral("第二份-") + info.fileName());
  if (!QFile::exists(copy)) QFile::copy(path, copy);
  return copy;
}

// Waits (untimed) until the page of `editor` has done what its opening left for later (a
// Markdown file's preview): a script answers within 50 ms after a pause past the preview's
// delay. Its pages share one renderer with the next document's, which would otherwise wait.
void settle(OfficeEditor& editor) {
  QElapsedTimer pause;
  pause.start();
  waitFor([&] { return pause.elapsed() >= 400; }, 1000);
  for (int round = 0; round < 600; ++round) {
    QElapsedTimer answer;
    answer.start();
    bool done = false;
    editor.webView()->evaluate(QStringLiteral("1"), [&](const QVariant&) { done = true; });
    waitFor([&] { return done; }, 10000);
    if (answer.elapsed() < 50) return;
  }
}

// The tree's PSS in MB, 0 when it cannot be read.
double treePssMB() {
  const std::optional<ProcessMemory> tree = ProcessMemory::ofTree(getpid());
  return tree ? static_cast<double>(tree->pssKiB) / 1024.0 : 0;
}

// The tree's PSS once it has stopped falling: the engine collects an opening's garbage on its
// own some seconds after the page goes idle, in steps (here 5, 11 and 14 s after a document), so
// the lowest figure that holds for 12 s, read every half second, 90 s at the most.
double idlePssMB() {
  double lowest = treePssMB();
  QElapsedTimer held;
  QElapsedTimer waited;
  held.start();
  waited.start();
  while (held.elapsed() < 12000 && waited.elapsed() < 90000) {
    QElapsedTimer pause;
    pause.start();
    waitFor([&] { return pause.elapsed() >= 500; }, 1000);
    const double now = treePssMB();
    if (now < lowest - 1) {
      lowest = now;
      held.restart();
    }
  }
  return lowest;
}

// Waits (untimed) until the spare of `path`'s kind has announced itself.
bool spareReady(const QString& path) {
  const QString kind = officeEditorKind(path).value_or(QString());
  benchPages->warm({kind});
  return waitFor([&] { return benchPages->readyKinds().contains(kind); }, 120000);
}

enum class Case { cold, afterSignIn, warm };

// The first document of a kind with no spare page (`cold`, each editor loading its own page) or
// with the spare kept since sign-in, then (`warm`) a second one while the first stays open.
void open(benchmark::State& state, const QString& path, bool untilDrawn, Case which) {
  static std::vector<std::unique_ptr<OfficeEditor>> kept;
  const bool warm = which == Case::warm;
  useSpares = which != Case::cold;
  for (auto _ : state) {
    const QString target = warm ? secondCopy(path) : path;
    if (useSpares && !spareReady(target)) {
      state.SkipWithError("the spare page never announced itself");
      break;
    }
    Opened opened = openOnce(target, untilDrawn, QFileInfo(target).fileName().toUtf8().constData());
    state.SetIterationTime(opened.seconds);
    if (!opened.error.isEmpty()) {
      state.SkipWithError(opened.error.toUtf8().constData());
      break;
    }
    settle(*opened.editor);
    kept.push_back(std::move(opened.editor));
  }
  // Each kind starts from no editor of its own, as after sign-in.
  if (which != Case::afterSignIn) kept.clear();
  state.counters["MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
}

// The yardstick: a bare web view of the same profile loading a one-line page, from its
// creation to its load finished.
void BM_BarePageLoad(benchmark::State& state) {
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    auto* view = new QWebEngineView(WebProfile::shared(benchWeb), nullptr);
    bool finished = false;
    QObject::connect(view, &QWebEngineView::loadFinished, [&finished] { finished = true; });
    view->resize(960, 600);
    view->setHtml(
        QStringLiteral("<!doctype html><html lang=\"zh\"><body><p>一个网页 A web page</p>"
                       "</body></html>"));
    view->show();
    const bool ok = waitFor([&] { return finished; }, 60000);
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    delete view;
    if (!ok) {
      state.SkipWithError("the bare page never loaded");
      break;
    }
  }
}
BENCHMARK(BM_BarePageLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BarePageLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Open(benchmark::State& state, const QString* path, bool untilDrawn, Case which) {
  open(state, *path, untilDrawn, which);
}
#define VELTO_OPEN_BENCH(name, path, drawn)                                               \
  BENCHMARK_CAPTURE(BM_Open, name##_cold, &path, drawn, Case::cold)                       \
      ->UseManualTime()                                                                   \
      ->Unit(benchmark::kMillisecond)                                                     \
      ->Iterations(1);                                                                    \
  BENCHMARK_CAPTURE(BM_Open, name##_first_after_sign_in, &path, drawn, Case::afterSignIn) \
      ->UseManualTime()                                                                   \
      ->Unit(benchmark::kMillisecond)                                                     \
      ->Iterations(1);                                                                    \
  BENCHMARK_CAPTURE(BM_Open, name##_warm, &path, drawn, Case::warm)                       \
      ->UseManualTime()                                                                   \
      ->Unit(benchmark::kMillisecond)                                                     \
      ->Iterations(1)
VELTO_OPEN_BENCH(markdown, benchFile, false);
VELTO_OPEN_BENCH(workbook_20000_rows, benchWorkbook, false);
VELTO_OPEN_BENCH(pdf_200_pages_first_page_drawn, benchPdf, true);
VELTO_OPEN_BENCH(deck_100_slides_in_view_drawn, benchDeck, true);

// Tree PSS (this process and its web engine helpers) with one document open, then with six:
// one of each kind and a second Markdown file, each opened in a new tab of one window (the
// earlier ones hidden). Counters in MB; "per_further" is what each document beyond the first
// added on average, read as each opening settles ("pss_") and once the tree's memory has
// stopped falling after it ("idle_").
void BM_SixDocumentsMemory(benchmark::State& state) {
  for (auto _ : state) {
    QStackedWidget tabs;
    tabs.resize(960, 600);
    tabs.show();
    std::vector<std::unique_ptr<OfficeEditor>> open;
    std::vector<double> pss;
    std::vector<double> idle;
    const QStringList paths{benchFile,     benchWorkbook, benchPdf,
                            benchDocument, benchDeck,     secondCopy(benchFile)};
    useSpares = true;
    for (const QString& path : paths) {
      if (!spareReady(path)) {
        state.SkipWithError("the spare page never announced itself");
        return;
      }
      Opened opened = openOnce(path, false, "memory", &tabs);
      if (!opened.error.isEmpty()) {
        state.SkipWithError(opened.error.toUtf8().constData());
        return;
      }
      settle(*opened.editor);
      open.push_back(std::move(opened.editor));
      // Measured with the kind's spare made again, so that every figure holds the same spares.
      if (!spareReady(path)) {
        state.SkipWithError("the spare page never announced itself");
        return;
      }
      pss.push_back(treePssMB());
      idle.push_back(idlePssMB());
      // Which process holds it: this one (the browser side), the page renderer, the zygotes.
      std::fprintf(stderr, "memory after %zu documents, per process:\n", open.size());
      for (const qint64 pid : QList<qint64>{getpid()} + ProcessMemory::descendants(getpid()))
        std::fprintf(stderr, "  %s\n", ProcessTreeReport::line(pid).c_str());
    }
    state.SetIterationTime(1);
    state.counters["pss_one_MB"] = pss.front();
    state.counters["pss_six_MB"] = pss.back();
    state.counters["per_further_MB"] = (pss.back() - pss.front()) / 5.0;
    state.counters["idle_one_MB"] = idle.front();
    state.counters["idle_six_MB"] = idle.back();
    state.counters["idle_per_further_MB"] = (idle.back() - idle.front()) / 5.0;
    for (std::size_t i = 0; i < pss.size(); ++i)
      std::fprintf(stderr, "memory after %zu documents: tree pss %.0f MB, once idle %.0f MB\n",
                   i + 1, pss[i], idle[i]);
  }
}
BENCHMARK(BM_SixDocumentsMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The PSS in MB of the page's renderer: the largest of the engine's helper processes (the
// others are its zygotes, a few MB each; the GPU side runs in this process).
double rendererPssMB() {
  long long largest = 0;
  for (const qint64 pid : ProcessMemory::descendants(getpid()))
    if (const std::optional<ProcessMemory> memory = ProcessMemory::ofProcess(pid))
      largest = std::max(largest, memory->pssKiB);
  return static_cast<double>(largest) / 1024.0;
}

// What the page evaluates `script` to, as text.
QString pageText(OfficeEditor& editor, const QString& script) {
  QString text;
  bool done = false;
  editor.webView()->evaluate(script, [&](const QVariant& value) {
    text = value.toString();
    done = true;
  });
  (void)waitFor([&] { return done; }, 60000);
  return text;
}

// The 20,000-row workbook opened in a fresh page: how long after its first rows are shown the
// formula engine is ready (what an edit then waits for), and when the rest is read, ms by the
// page's own marks.
void BM_EngineAfterFirstRows(benchmark::State& state) {
  useSpares = false;
  for (auto _ : state) {
    Opened opened = openOnce(benchWorkbook, false, "engine_after_first_rows");
    if (!opened.error.isEmpty()) {
      state.SkipWithError(opened.error.toUtf8().constData());
      return;
    }
    const auto at = [&](const char* mark) {
      return pageText(*opened.editor,
                      QStringLiteral("String((performance.getEntriesByName('velto-%1')[0] || "
                                     "{ startTime: -1 }).startTime)")
                          .arg(QLatin1String(mark)))
          .toDouble();
    };
    const bool ready = waitFor([&] { return at("engine-compiled") >= 0 && at("whole") >= 0; }, 60000);
    if (!ready) {
      state.SkipWithError("the engine or the rest never came");
      return;
    }
    const double shown = at("shown");
    state.SetIterationTime(std::max(0.0, at("engine-compiled") - shown) / 1000.0);
    state.counters["rest_after_first_rows_ms"] = at("whole") - shown;
    state.counters["engine_after_first_rows_ms"] = at("engine-compiled") - shown;
  }
}

// The big LibreOffice workbook of texts, opened cold: the time to its first rows, the renderer's
// PSS sampled every 100 ms all along, and the time until the rest is read.
void BM_OpenLibreOfficeRichText(benchmark::State& state) {
  static const QString path = [] {
    const QString file = QDir(QDir::homePath()).filePath(QStringLiteral("客户清单.xlsx"));
    return OfficeFixture::writeStringGrid(file, 287'000, 8, true, true) ? file : QString();
  }();
  if (path.isEmpty()) {
    state.SkipWithError("the workbook could not be written");
    return;
  }
  useSpares = false;
  for (auto _ : state) {
    double peak = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] { peak = std::max(peak, rendererPssMB()); });
    sample.start(100);
    Opened opened = openOnce(path, false, "libreoffice_rich_text");
    state.SetIterationTime(opened.seconds);
    if (!opened.error.isEmpty()) {
      state.SkipWithError(opened.error.toUtf8().constData());
      return;
    }
    const double first = rendererPssMB();
    peak = std::max(peak, first);
    QElapsedTimer whole;
    whole.start();
    const auto read = [&] {
      return !opened.editor->status().isEmpty() ||
             pageText(*opened.editor,
                      QStringLiteral(
                          "String(performance.getEntriesByName('velto-whole').length)")) == u"1";
    };
    const bool done = waitFor(read, 300000);
    const double rest = static_cast<double>(whole.nsecsElapsed()) / 1e9;
    sample.stop();
    const QString notice =
        pageText(*opened.editor, QStringLiteral("document.getElementById('notice').textContent"));
    std::fprintf(stderr, "libreoffice_rich_text: rest %s after %.1f s; notice: %s\n",
                 done ? "read" : "not read", rest, qPrintable(notice));
    for (const qint64 pid : ProcessMemory::descendants(getpid()))
      std::fprintf(stderr, "  %s\n", ProcessTreeReport::line(pid).c_str());
    state.counters["first_rows_renderer_MB"] = first;
    state.counters["renderer_peak_MB"] = std::max(peak, rendererPssMB());
    state.counters["rest_s"] = opened.seconds + rest;
    state.counters["rest_renderer_MB"] = rendererPssMB();
    state.counters["left_out"] = notice.contains(QStringLiteral("只读取了")) ? 1 : 0;
  }
  state.counters["MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_EngineAfterFirstRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenLibreOfficeRichText)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Slides of a title and three bullet texts each.
bool writeDeck(const QString& path) {
  QList<QList<OfficeDeckFixture::Shape>> slides;
  for (int i = 1; i <= kDeckSlides; ++i) {
    const QByteArray n = QByteArray::number(i);
    slides.append({{2, "标题 1", "第 " + n + " 页 季度经营回顾"},
                   {3, "正文 2", "华东区销售额同比增长 12.5%"},
                   {4, "正文 3", "重点客户续约率保持在九成以上"},
                   {5, "正文 4", "下季度推进渠道下沉与新品试点"}});
  }
  return OfficeFixture::writePackage(path, OfficeDeckFixture::deck(slides));
}

// One sheet of 20,000 rows: a date-like code, a name, a quantity, a price and a formula.
bool writeLargeWorkbook(const QString& path) {
  const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  QByteArray sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + main +
                     "\"><sheetData>";
  for (int r = 1; r <= 20000; ++r) {
    const QByteArray n = QByteArray::number(r);
    sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>订单-" + n +
             "</t></is></c><c r=\"B" + n + "\" t=\"inlineStr\"><is><t>华东区客户 " + n +
             "</t></is></c><c r=\"C" + n + "\"><v>" + QByteArray::number(r % 97 + 1) +
             "</v></c><c r=\"D" + n + "\"><v>" + QByteArray::number(19.5 + r % 13) +
             "</v></c><c r=\"E" + n + "\"><f>C" + n + "*D" + n + "</f></c></row>";
  }
  sheet += "</sheetData></worksheet>";
  return OfficeFixture::writePackage(path, {
      {QStringLiteral("[Content_Types].xml"),
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
       "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"},
      {QStringLiteral("_rels/.rels"),
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {QStringLiteral("xl/workbook.xml"),
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
       "\"><sheets><sheet name=\"订单\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {QStringLiteral("xl/_rels/workbook.xml.rels"),
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {QStringLiteral("xl/worksheets/sheet1.xml"), sheet},
  });
}

// A report of `kPdfPages` pages of Chinese and Latin text, as an office suite would export it.
bool writePdf(const QString& path) {
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setResolution(72);
  QPainter painter(&writer);
  if (!painter.isActive()) return false;
  painter.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 11));
  for (int page = 1; page <= kPdfPages; ++page) {
    if (page > 1) writer.newPage();
    painter.drawText(72, 60, QStringLiteral("第 %1 页 季度经营回顾 Quarterly review").arg(page));
    for (int line = 0; line < 40; ++line)
      painter.drawText(72, 90 + line * 17,
                       QStringLiteral("华东区销售额同比增长 12.5%，重点客户续约率保持在九成以上。行 %1")
                           .arg(line + 1));
  }
  return painter.end();
}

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
  benchWorkbook = home.filePath(QStringLiteral("两万行.xlsx"));
  if (!writeLargeWorkbook(benchWorkbook)) return 3;
  benchPdf = home.filePath(QStringLiteral("年度报告.pdf"));
  if (!writePdf(benchPdf)) return 3;
  benchDeck = home.filePath(QStringLiteral("百页汇报.pptx"));
  if (!writeDeck(benchDeck)) return 3;
  benchDocument = home.filePath(QStringLiteral("周报.docx"));
  if (!QFile::copy(QStringLiteral(VELTO_BENCH_DOCX), benchDocument)) return 3;
  OfficeEditorPages pages(WebProfile::shared(benchWeb));
  benchPages = &pages;

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
