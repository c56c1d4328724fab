// The office editor on its shipped page (under Xvfb): from creating the editor to the page
// reporting a 5 MB Markdown file (the largest it opens) loaded (the read, the bridge's "open" with the Base64 of the
// whole file, and the page's own parse), and the same for a 20,000-row workbook (ExcelJS reads
// it, the grid shows it), and a 200-page PDF (pdf-lib's parse for editing and pdf.js laying the
// pages out) up to its first page drawn with its text layer, and a 100-slide deck (JSZip and
// the slide XML read for the agent, pptxtojson's parse, every slide laid out). Counters "MB"
// (the file's size), "pages", "slides".
//
//   xvfb-run -a build/bench/bench_office_editor --benchmark_repetitions=3
#include "office/editor/OfficeDeckFixture.h"
#include "office/OfficeFileIO.h"
#include "office/editor/OfficeEditor.h"
#include "support/OfficeFixture.h"
#include "web/OwnerConfig.h"
#include "web/WebDialogs.h"
#include "web/WebEngineStartup.h"
#include "web/WebProfile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

QString benchFile;
QString benchWorkbook;
QString benchPdf;
QString benchDeck;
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
  (void)QTest::qWaitFor([&] { return done; }, 10000);
  return drawn;
}

// From creating the editor to the page reporting `path` loaded, and with `untilDrawn` on to its
// first page drawn (a PDF's).
void open(benchmark::State& state, const QString& path, bool untilDrawn) {
  OwnerConfig owner;
  OfficeFileIO io;
  NoDialogs dialogs;
  QWebEngineProfile* profile = WebProfile::shared(benchWeb);
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    OfficeEditor editor(path, OfficeEditor::Parts{owner.config, owner.settings, io, dialogs,
                                                       profile, nullptr, nullptr, {}, {}, {}});
    // Shown, as in its side-panel tab.
    editor.webView()->resize(960, 600);
    editor.webView()->show();
    bool loaded = QTest::qWaitFor([&] { return editor.loaded(); }, 120000);
    if (loaded && untilDrawn) loaded = QTest::qWaitFor([&] { return firstPageDrawn(editor); }, 60000);
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    if (!loaded) {
      const QByteArray why = editor.status().toUtf8();
      state.SkipWithError(why.isEmpty() ? "the page never reported the file loaded" : why.data());
      break;
    }
  }
  state.counters["MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
}

void BM_CreateToLoaded(benchmark::State& state, const QString* path) { open(state, *path, false); }
void BM_PdfCreateToFirstPageDrawn(benchmark::State& state) {
  open(state, benchPdf, true);
  state.counters["pages"] = kPdfPages;
}
BENCHMARK_CAPTURE(BM_CreateToLoaded, markdown, &benchFile)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_CreateToLoaded, workbook_20000_rows, &benchWorkbook)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_CreateToLoaded, pdf_200_pages, &benchPdf)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PdfCreateToFirstPageDrawn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_DeckCreateToLoaded(benchmark::State& state) {
  open(state, benchDeck, false);
  state.counters["slides"] = kDeckSlides;
}
void BM_DeckCreateToAllSlidesDrawn(benchmark::State& state) {
  open(state, benchDeck, true);
  state.counters["slides"] = kDeckSlides;
}
BENCHMARK(BM_DeckCreateToLoaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeckCreateToAllSlidesDrawn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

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

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
