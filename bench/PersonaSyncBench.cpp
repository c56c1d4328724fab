// The persona folder sync. Scan and plan: a bound folder of 100,000 entries (1,000 folders,
// 20,000 documents, the rest other files), scanned under the ignore rules and planned as a full
// round against a ledger that knows every document (target: under 2 s). Big upload: a full
// round that hashes and uploads two files of 200 MiB to a loopback service that discards what
// it reads; the counter `peak_above_idle_mib` is the rise of the resident peak over the idle
// process (target: under 64 MiB), as uploads stream from disk.
//
//   build/bench/bench_persona_sync [--benchmark_filter=Scan]
//
// Files go to a temporary folder under VELTO_BENCH_DIR (default: the system's temporary
// folder) and are removed at the end.
#include "api/ServiceEndpoint.h"
#include "platform/Clock.h"
#include "workspace/personas/PersonaFolderSyncer.h"
#include "workspace/projects/CriteriaFolderWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace {

constexpr int personaBenchFolders = 1'000;
constexpr int personaBenchDocsPerFolder = 20;
constexpr int personaBenchOthersPerFolder = 79;  // 1,000 × (1 + 20 + 79) = 100,000 entries
constexpr qint64 personaBenchBigFile = 200LL * 1024 * 1024;

QString personaBenchBase() {
  const QByteArray dir = qgetenv("VELTO_BENCH_DIR");
  return dir.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(dir);
}

void personaBenchWrite(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

void BM_PersonaScanAndPlan(benchmark::State& state) {
  QTemporaryDir folder(personaBenchBase() + "/persona-scan-XXXXXX");
  for (int f = 0; f < personaBenchFolders; ++f) {
    const QString dir = folder.path() + QStringLiteral("/资料%1").arg(f, 4, 10, QLatin1Char('0'));
    QDir().mkpath(dir);
    for (int d = 0; d < personaBenchDocsPerFolder; ++d)
      personaBenchWrite(dir + QStringLiteral("/纪要-%1.md").arg(d), "# 会议");
    for (int o = 0; o < personaBenchOthersPerFolder; ++o)
      personaBenchWrite(dir + QStringLiteral("/图-%1.png").arg(o), "png");
  }
  // The ledger of the round before: every document known with its stat.
  const PersonaFolderScanner::Outcome first =
      PersonaFolderScanner::scan(folder.path(), PersonaFolderSyncer::defaultMaxBytes);
  PersonaLocalFiles ledger;
  for (auto it = first.result.files.cbegin(); it != first.result.files.cend(); ++it)
    ledger.insert(it.key(), {it->size, it->mtime, QString(64, '0')});
  qsizetype bodyFiles = 0;
  for (auto _ : state) {
    const PersonaFolderScanner::Outcome scan =
        PersonaFolderScanner::scan(folder.path(), PersonaFolderSyncer::defaultMaxBytes);
    const QStringList changed = PersonaLocalDiff::changedByStat(scan.result.files, ledger);
    PersonaLocalDiff::Plan plan =
        PersonaLocalDiff::makePlan(true, ledger, scan.result.files, {}, {}, {});
    PersonaLocalDiff::completePlan(
        plan, PersonaLocalDiff::diffSkipped(true, {}, scan.result.clientSkipped, {}));
    const QJsonObject body = plan.requestBody();
    bodyFiles = body.value("files").toArray().size();
    benchmark::DoNotOptimize(changed);
  }
  state.counters["documents"] = double(bodyFiles);
}
BENCHMARK(BM_PersonaScanAndPlan)->Unit(benchmark::kMillisecond)->Iterations(3);

// A loopback service that lists one binding, asks for both big files and reads each upload to
// its end without keeping it.
class PersonaBenchService : public QTcpServer {
 public:
  QString root;
  std::atomic<qint64> uploaded{0};
  void incomingConnection(qintptr handle) override {
    auto* socket = new QTcpSocket(this);
    socket->setSocketDescriptor(handle);
    auto header = std::make_shared<QByteArray>();
    auto remaining = std::make_shared<qint64>(-1);
    auto request = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, header, remaining, request] {
      while (socket->bytesAvailable() > 0) {
        if (*remaining < 0) {
          header->append(socket->read(socket->bytesAvailable()));
          const qsizetype end = header->indexOf("\r\n\r\n");
          if (end < 0) return;
          *request = header->left(end);
          const QByteArray rest = header->mid(end + 4);
          header->clear();
          qint64 length = 0;
          for (const QByteArray& line : request->split('\n'))
            if (line.toLower().startsWith("content-length:"))
              length = line.mid(15).trimmed().toLongLong();
          *remaining = length - rest.size();
          if (request->startsWith("PUT")) uploaded += rest.size();
        } else {
          const qint64 read = socket->read(socket->bytesAvailable()).size();
          *remaining -= read;
          if (request->startsWith("PUT")) uploaded += read;
        }
        if (*remaining <= 0) {
          answer(socket, *request);
          *remaining = -1;
        }
      }
    });
  }

 private:
  void answer(QTcpSocket* socket, const QByteArray& request) {
    QJsonObject data;
    if (request.startsWith("GET")) {
      data = {{"bindings", QJsonArray{QJsonObject{
                               {"bindingId", 1}, {"rootPath", root}, {"isThisDevice", true}}}},
              {"maxFileMb", 512}};
    } else if (request.contains("/plan")) {
      data = {{"status", "active"},
              {"upload",
               QJsonArray{QJsonObject{{"rel_path", "a.pdf"}}, QJsonObject{{"rel_path", "b.pdf"}}}}};
    }
    const QByteArray body =
        QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact);
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
  }
};

class PersonaBenchEndpoint : public ServiceEndpoint {
 public:
  QString base;
  QString apiBaseURL() const override { return base; }
  void applyCommonHeaders(QNetworkRequest&) const override {}
};

qint64 personaBenchStatusKiB(const QByteArray& key) {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
  return 0;
}

void BM_PersonaBigUploadRound(benchmark::State& state) {
  QTemporaryDir folder(personaBenchBase() + "/persona-upload-XXXXXX");
  const QByteArray chunk(1024 * 1024, 'x');
  for (const char* name : {"a.pdf", "b.pdf"}) {
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly)) return;
    for (qint64 written = 0; written < personaBenchBigFile; written += chunk.size())
      file.write(chunk);
  }
  QThread serviceThread;
  serviceThread.start();
  PersonaBenchService service;
  service.root = folder.path();
  service.listen(QHostAddress::LocalHost);
  service.moveToThread(&serviceThread);
  PersonaBenchEndpoint endpoint;
  endpoint.base = QStringLiteral("http://127.0.0.1:%1").arg(service.serverPort());
  QNetworkAccessManager session;
  double peakAbove = 0;
  for (auto _ : state) {
    QTemporaryDir ledgers;
    // The folder was picked on this computer, as the persona page's picker records it.
    PersonaPickedRoots(ledgers.path()).remember(1, canonicalFolderPath(service.root));
    PersonaFolderSyncer::Timings timings;
    timings.settleMSecs = 0;
    PersonaFolderSyncer syncer(endpoint, session, PersonaLocalLedgerStore(ledgers.path()),
                               Clock::system(), timings, {});
    bool ended = false;
    QObject::connect(&syncer, &PersonaFolderSyncer::roundEnded, [&ended] { ended = true; });
    QCoreApplication::processEvents();
    const qint64 idle = personaBenchStatusKiB("VmRSS:");
    // Resets the peak to the current size.
    personaBenchWrite("/proc/self/clear_refs", "5");
    syncer.start();
    syncer.setAuthenticated(true);
    QElapsedTimer clock;
    clock.start();
    while (!ended && clock.elapsed() < 120'000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    peakAbove = double(personaBenchStatusKiB("VmHWM:") - idle) / 1024.0;
    if (!ended) state.SkipWithError("the round did not end");
  }
  state.counters["peak_above_idle_mib"] = peakAbove;
  state.counters["uploaded_mib"] = double(service.uploaded.load()) / (1024.0 * 1024.0);
  QMetaObject::invokeMethod(
      &service, [&service] { service.close(); }, Qt::BlockingQueuedConnection);
  serviceThread.quit();
  serviceThread.wait();
}
BENCHMARK(BM_PersonaBigUploadRound)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
