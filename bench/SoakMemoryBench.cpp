// A long afternoon of chat in 演示文件夹, the Velto program against velto-demo-service: 300 turns
// (by default) cycling a combined report (thinking, two tool calls, a 40-row table, 15 functions
// of code, 400 generated chunks), a confirmation card confirmed, the table-and-code reply, the
// analysis reply with its thinking, 「看看我的文件」 (three tool calls, a file written) and the
// 2,000-chunk long reply, with a look at another conversation and back every 30 turns. Every 10
// turns it reports the program's own private memory (Private_Clean + Private_Dirty of its
// process), its anonymous memory, and the web engine's processes apart; then the peak of the
// private figure and the figures at the end. The demo's pace is a benchmark's (1-3 ms a chunk),
// so the run takes minutes, not the hour a user's pace takes.
//
// The private figure also counts the pages of libraries and fonts that no other process maps at
// that moment, so it moves with what else runs on the machine: it drops while another copy of
// the program shares them and steps up by some 70 MB when that copy ends, and a library linked a
// moment ago counts as dirty until it is written back. The anonymous figure is what the program
// itself holds. VELTO_SOAK_PROGRAM names a copy of the program (Velto with its two libraries
// beside it) to run instead of the build folder's, which a build may link again meanwhile.
//
// `xvfb-run -a build/bench/bench_soak_memory [turns] [--without kind,...] [--pace min,max]
// [--switch-every n]`: `--pace demo` keeps the demo's own pace (an hour's run); the kinds are
// report, card, table, analysis, files, long and switch, so that a part of the mix can be left
// out to find what holds memory.
#include "DemoRunFigures.h"
#include "ProcessTreeReport.h"
#include "platform/ProcessMemory.h"
#include "support/BuildPaths.h"
#include "support/DemoAppProcess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

using namespace std::chrono_literals;

namespace {

using DemoRunFigures::failed;

const QString kList = QStringLiteral("ChatMessagesScrollView");
const QString kFolderConversation = QStringLiteral("演示文件夹");
// A conversation of the demo with a table and a picture in its history.
const QString kOtherConversation = QStringLiteral("Q3 门店毛利分析");
const QString kOtherConversationText = QStringLiteral("浦东店的下降主要来自 9 月的促销");

// One kind of turn: what is asked (the turn's number follows it), the text its reply ends
// with, and whether it stops at a card the user confirms.
struct TurnKind {
  QString name;
  QString question;
  QString closing;
  bool card = false;
};

const QList<TurnKind> kTurns = {
    {"report", "综合报告", "（综合报告完）"},
    {"card", "卡片", "邮件已发送给王经理", true},
    {"table", "给我一个表格和代码", "门店的转化率最高"},
    {"analysis", "帮我分析一下毛利", "重谈冷链价格"},
    {"files", "看看我的文件", "已写好"},
    {"long", "来一段长回复", "（报告完）"},
};

struct Options {
  int turns = 300;
  QStringList without;
  // The ms between two chunks of every reply; none keeps the demo's own pace (a model's for
  // most replies, 5 ms for the long one).
  std::optional<std::pair<int, int>> pace = std::pair(1, 3);
  int switchEvery = 30;
};

// The combined report: thinking, two calls on the bound folder, a 40-row table, 15 functions
// of code and 400 generated chunks.
QJsonObject combinedReport() {
  QString table =
      QStringLiteral("| 门店 | 月份 | 客流 | 转化率 | 毛利率 |\n|---|---|---:|---:|---:|\n");
  for (int row = 1; row <= 40; ++row)
    table += QStringLiteral("| 门店%1 | %2 月 | %3 | %4% | %5% |\n")
                 .arg(row)
                 .arg(row % 12 + 1)
                 .arg(8000 + row * 137)
                 .arg(2 + row % 5)
                 .arg(30 + row % 9);
  QString code = QStringLiteral("```python\n");
  for (int function = 1; function <= 15; ++function)
    code += QStringLiteral(
                "def metric_%1(rows):\n    total = sum(r[\"sales\"] for r in rows)\n"
                "    return total / len(rows) if rows else 0.0\n\n")
                .arg(function);
  code += QStringLiteral("```\n");
  const auto tool = [](const QString& name, const QJsonObject& input, const QString& summary) {
    return QJsonObject{
        {"tool", QJsonObject{{"tool_name", name}, {"tool_input", input}, {"summary", summary}}}};
  };
  return QJsonObject{
      {"keywords", QJsonArray{"综合报告"}},
      {"steps",
       QJsonArray{
           QJsonObject{
               {"thinking", "先列出文件夹、读一下说明，再按门店汇总客流和毛利，最后给出建议。"}},
           tool("file_list", {{"action", "file_list"}, {"path", "."}}, "列出文件夹"),
           tool("file_read", {{"action", "file_read"}, {"path", "README.md"}}, "读取 README.md"),
           QJsonObject{{"text", "\n\n各门店的数字如下：\n\n" + table + "\n计算用的函数：\n\n" +
                                    code + "\n"}},
           QJsonObject{{"generated_chunks", 400}},
           QJsonObject{{"text", "\n\n（综合报告完）"}},
       }}};
}

// A card the user confirms; the demo's own continuation answers the confirmation.
QJsonObject confirmationCard() {
  return QJsonObject{
      {"keywords", QJsonArray{"卡片"}},
      {"steps",
       QJsonArray{QJsonObject{{"text", "发送前请确认："}},
                  QJsonObject{{"event",
                               QJsonObject{{"type", "confirm_action"},
                                           {"handle_id", "soak-confirm"},
                                           {"message", "发送邮件给 王经理（wang@example.com）"},
                                           {"high_risk", false},
                                           {"operation", QJsonObject{{"service", "mail"},
                                                                     {"subcommand", "send"}}}}}}}}};
}

// The demo's default scenario with the two replies above first and every reply at `options`'
// pace, written into `folder`; the path of the file written, empty when it could not be.
QString writeScenario(const QTemporaryDir& folder, const Options& options) {
  const QString base =
      QFileInfo(QString::fromStdString(velto::test::buildPath(VELTO_DEMO_DEFAULT_SCENARIO)))
          .absoluteFilePath();
  QFile file(base);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QJsonObject chat =
      QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("chat")).toObject();
  QJsonArray replies{combinedReport(), confirmationCard()};
  for (const QJsonValue& reply : chat.value(QStringLiteral("replies")).toArray())
    replies.append(reply);
  if (options.pace) {
    const QJsonArray pace{options.pace->first, options.pace->second};
    for (qsizetype i = 0; i < replies.size(); ++i) {
      QJsonObject reply = replies.at(i).toObject();
      reply.insert(QStringLiteral("pace_ms"), pace);
      replies.replace(i, reply);
    }
    for (const char* key : {"fallback", "after_confirm"}) {
      QJsonObject reply = chat.value(QLatin1String(key)).toObject();
      reply.insert(QStringLiteral("pace_ms"), pace);
      chat.insert(QLatin1String(key), reply);
    }
  }
  chat.insert(QStringLiteral("replies"), replies);
  const QString path = folder.filePath(QStringLiteral("soak.json"));
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return {};
  out.write(QJsonDocument(QJsonObject{{"extends", base}, {"chat", chat}}).toJson());
  return path;
}

// The program's anonymous memory (heap, arenas, stacks) in KiB, from its smaps_rollup: the part
// of its private figure that no other process can take a share of.
std::optional<long long> anonymousKiB(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (line.startsWith("Anonymous:"))
      return line.mid(10).trimmed().split(' ').value(0).toLongLong();
  return std::nullopt;
}

// The program's own memory and the web engine's processes beside it, and the highest private
// figure of the program seen so far.
class MemoryWatch {
 public:
  explicit MemoryWatch(qint64 pid) : pid_(pid) { clock_.start(); }

  std::optional<ProcessMemory> sample() {
    const std::optional<ProcessMemory> own = ProcessMemory::ofProcess(pid_);
    if (own) peakKiB_ = std::max(peakKiB_, own->privateKiB);
    return own;
  }

  // A line of the program's figures after `turns` turns, with its web engine's beside them.
  bool report(int turns) {
    const std::optional<ProcessMemory> own = sample();
    if (!own) return false;
    ProcessMemory engine;
    const QList<qint64> helpers = ProcessMemory::descendants(pid_);
    for (const qint64 helper : helpers)
      if (const std::optional<ProcessMemory> memory = ProcessMemory::ofProcess(helper))
        engine += *memory;
    std::printf(
        "turn=%d minute=%.1f private_mb=%.1f private_dirty_mb=%.1f anonymous_mb=%.1f "
        "pss_mb=%.1f engine_processes=%lld engine_private_mb=%.1f engine_pss_mb=%.1f\n",
        turns, double(clock_.elapsed()) / 60000, double(own->privateKiB) / 1024,
        double(own->privateDirtyKiB) / 1024, double(anonymousKiB(pid_).value_or(0)) / 1024,
        double(own->pssKiB) / 1024, static_cast<long long>(helpers.size()),
        double(engine.privateKiB) / 1024, double(engine.pssKiB) / 1024);
    std::fflush(stdout);
    return true;
  }

  double peakMiB() const { return double(peakKiB_) / 1024; }

 private:
  qint64 pid_;
  QElapsedTimer clock_;
  long long peakKiB_ = 0;
};

// Whether the widget of that name (or accessible name) is shown.
bool shown(DemoAppProcess& app, const QString& name) {
  return app.ask({{"command", "find"}, {"name", name}}).value("visible").toBool();
}

// One turn: the question typed and sent, the card confirmed when one comes, and the wait until
// no reply runs and the list shows the reply's end. Memory is sampled meanwhile, for the peak.
bool runTurn(DemoAppProcess& app, const TurnKind& kind, int number, MemoryWatch& watch) {
  if (!app.waitShown("composer-editor", 60s)) return failed("the input");
  if (!app.type("composer-editor", kind.question + QStringLiteral(" 第%1轮").arg(number)) ||
      !app.key("composer-editor", "Return"))
    return failed("sending a question");
  QElapsedTimer clock;
  clock.start();
  QElapsedTimer sinceSample;
  sinceSample.start();
  bool began = false;
  bool confirmed = !kind.card;
  return QTest::qWaitFor(
      [&] {
        if (sinceSample.elapsed() >= 500) {
          watch.sample();
          sinceSample.restart();
        }
        if (!confirmed && shown(app, "confirm")) {
          confirmed = app.click("confirm");
          return false;
        }
        // The send button reads 停止生成 while a reply runs.
        if (shown(app, "停止生成")) {
          began = true;
          return false;
        }
        // A reply may also have come and gone between two looks.
        if (!confirmed || (!began && clock.elapsed() < 2000)) return false;
        QTest::qWait(100);
        return app.text(kList).contains(kind.closing);
      },
      180'000);
}

// Another conversation opened and shown, then the folder's again, down to its last reply's end.
bool lookElsewhereAndBack(DemoAppProcess& app, const QString& lastClosing) {
  return app.click(kOtherConversation) && app.waitText(kList, kOtherConversationText, 30s) &&
         app.click(kFolderConversation) && app.waitShown("composer-editor", 30s) &&
         app.waitText(kList, lastClosing, 30s);
}

Options parseOptions(const QCoreApplication& application) {
  Options options;
  QCommandLineParser parser;
  parser.addPositionalArgument(QStringLiteral("turns"), QStringLiteral("turns of chat (300)"));
  const QCommandLineOption without(QStringLiteral("without"),
                                   QStringLiteral("kinds of turn left out"),
                                   QStringLiteral("kind,..."));
  const QCommandLineOption pace(QStringLiteral("pace"),
                                QStringLiteral("ms between chunks, or \"demo\" for the demo's own"),
                                QStringLiteral("min,max"), QStringLiteral("1,3"));
  const QCommandLineOption switchEvery(QStringLiteral("switch-every"),
                                       QStringLiteral("turns between looks elsewhere"),
                                       QStringLiteral("n"), QStringLiteral("30"));
  parser.addOptions({without, pace, switchEvery});
  parser.process(application);
  if (!parser.positionalArguments().isEmpty())
    options.turns = std::max(1, parser.positionalArguments().constFirst().toInt());
  options.without = parser.value(without).split(QLatin1Char(','), Qt::SkipEmptyParts);
  if (parser.value(pace) == QLatin1String("demo")) {
    options.pace.reset();
  } else {
    const QStringList paces = parser.value(pace).split(QLatin1Char(','));
    const int least = paces.value(0).toInt();
    options.pace = std::pair(least, std::max(least, paces.value(1).toInt()));
  }
  options.switchEvery = parser.value(switchEvery).toInt();
  return options;
}

bool soak(const Options& options) {
  QList<TurnKind> mix;
  for (const TurnKind& kind : kTurns)
    if (!options.without.contains(kind.name)) mix.append(kind);
  if (mix.isEmpty()) return failed("a mix with no turn");
  const bool switching =
      !options.without.contains(QStringLiteral("switch")) && options.switchEvery > 0;

  QTemporaryDir scratch;
  const QString scenario = writeScenario(scratch, options);
  if (scenario.isEmpty()) return failed("the scenario");
  // A copy stays as it was while the build folder's program is linked again.
  const QString program = qEnvironmentVariable(
      "VELTO_SOAK_PROGRAM", QString::fromStdString(velto::test::buildPath(VELTO_PROGRAM)));
  DemoAppProcess app;
  const QString failure =
      app.start(program, QString::fromStdString(velto::test::buildPath(VELTO_DEMO_SERVICE_PROGRAM)),
                {}, {QStringLiteral("--scenario"), scenario});
  if (!failure.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(failure));
    return false;
  }
  if (!app.signIn()) return failed("sign-in");
  if (!app.waitShown(kFolderConversation, 20s) || !app.click(kFolderConversation) ||
      !app.waitShown("composer-editor", 20s))
    return failed("the folder's conversation");
  const std::optional<qint64> pid = app.programPid();
  if (!pid) return failed("program pid");
  // The start-up's deferred work (the side panel's prewarm) has run by then.
  QTest::qWait(5000);
  MemoryWatch watch(*pid);
  const std::optional<ProcessMemory> start = watch.sample();
  if (!start || !watch.report(0)) return failed("memory at the start");

  for (int turn = 1; turn <= options.turns; ++turn) {
    const TurnKind& kind = mix.at((turn - 1) % mix.size());
    if (!runTurn(app, kind, turn, watch)) {
      std::fprintf(stderr, "turn %d (%s) did not end: %s\n", turn, qPrintable(kind.name),
                   qPrintable(app.text(kList).right(400)));
      return false;
    }
    if (switching && turn % options.switchEvery == 0 && !lookElsewhereAndBack(app, kind.closing))
      return failed("another conversation and back");
    if (turn % 10 == 0 && !watch.report(turn)) return failed("memory during the run");
    // A user reads the reply before the next question.
    QTest::qWait(500);
  }
  // Left alone once the last reply ended, as a user leaves the window.
  QTest::qWait(10'000);
  const std::optional<ProcessMemory> end = watch.sample();
  if (!end) return failed("memory at the end");
  for (const qint64 process : QList<qint64>{*pid} + ProcessMemory::descendants(*pid))
    std::printf("at the end: %s\n", ProcessTreeReport::line(process).c_str());
  std::printf("start_private_mb=%.1f\n", double(start->privateKiB) / 1024);
  std::printf("peak_private_mb=%.1f\n", watch.peakMiB());
  std::printf("end_private_mb=%.1f\n", double(end->privateKiB) / 1024);
  const long long anonymous = anonymousKiB(*pid).value_or(0);
  std::printf("end_anonymous_mb=%.1f\n", double(anonymous) / 1024);
  std::printf("end_file_pages_private_mb=%.1f\n", double(end->privateKiB - anonymous) / 1024);
  std::printf("end_within_80_mb=%d\n", end->privateKiB <= 80 * 1024 ? 1 : 0);
  app.stop();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  // The engine's sandbox does not start as root; the demo turns it off there, and so does this.
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  return soak(parseOptions(application)) ? 0 : 1;
}
