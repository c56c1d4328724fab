// The office core on a package near the 50 MB limit: the checked read, the validation (the
// manifest and the inflated main part), the digest, all three as an opening does them, and a
// safe save of the same size (lock, temporary file, validation, flush, rename).
//
//   build/bench/bench_office_file [--benchmark_repetitions=3]
//
// The files go to a temporary folder under VELTO_BENCH_DIR (default: the system's temporary
// folder).
#include "office/OfficeFiles.h"
#include "office/OfficeSave.h"
#include "office/OfficeValidation.h"
#include "support/OfficeFixture.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QString officeBenchBase() {
  const QByteArray base = qgetenv("VELTO_BENCH_DIR");
  return base.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(base);
}

QByteArray officeBenchRandom(qsizetype size, bool text) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(size);
  for (qsizetype i = 0; i < size; ++i) {
    const quint32 value = generator.generate();
    bytes[i] = text ? char('a' + value % 26) : char(value);
  }
  return bytes;
}

// A word-processing package of about 50 MB: a 40 MB main part of text that deflates poorly and
// 19 MB of stored media that does not deflate at all.
struct OfficeBenchPackage {
  QTemporaryDir folder{officeBenchBase() + QStringLiteral("/velto-office-bench-XXXXXX")};
  QString path = folder.filePath(QStringLiteral("large.docx"));
  QByteArray bytes;

  explicit OfficeBenchPackage(char variant = 'a') {
    const QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
        "PartName=\"/word/document.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    QByteArray main = "<w:document>" + officeBenchRandom(40 * 1024 * 1024, true) + "</w:document>";
    main[20] = variant;
    OfficeFixture::writePackage(
        path, {{"[Content_Types].xml", types},
               {"word/document.xml", main},
               {"word/media/image.bin", officeBenchRandom(19 * 1024 * 1024, false)}});
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  }
};

OfficeBenchPackage& officeBenchPackage() {
  static OfficeBenchPackage package;
  return package;
}

void BM_OfficeReadChecked(benchmark::State& state) {
  OfficeBenchPackage& package = officeBenchPackage();
  for (auto _ : state) benchmark::DoNotOptimize(readOfficeFileChecked(package.path));
  state.counters["MB"] = double(package.bytes.size()) / 1e6;
  state.SetBytesProcessed(state.iterations() * package.bytes.size());
}
BENCHMARK(BM_OfficeReadChecked)->Unit(benchmark::kMillisecond);

void BM_OfficeValidate(benchmark::State& state) {
  OfficeBenchPackage& package = officeBenchPackage();
  for (auto _ : state) {
    const OfficeOutcome<OfficeDone> valid = validateOfficeFile(package.path, package.bytes);
    if (!valid.isOk()) state.SkipWithError(valid.error().message.toStdString().c_str());
  }
  state.SetBytesProcessed(state.iterations() * package.bytes.size());
}
BENCHMARK(BM_OfficeValidate)->Unit(benchmark::kMillisecond);

void BM_OfficeDigest(benchmark::State& state) {
  OfficeBenchPackage& package = officeBenchPackage();
  for (auto _ : state) benchmark::DoNotOptimize(OfficeFiles::contentDigest(package.bytes));
  state.SetBytesProcessed(state.iterations() * package.bytes.size());
}
BENCHMARK(BM_OfficeDigest)->Unit(benchmark::kMillisecond);

// What opening a file costs: read, validate and digest together.
void BM_OfficeReadValidateDigest(benchmark::State& state) {
  OfficeBenchPackage& package = officeBenchPackage();
  for (auto _ : state) {
    const OfficeOutcome<OfficeSnapshot> snapshot = readOfficeFileWithDigest(package.path);
    if (!snapshot.isOk()) state.SkipWithError(snapshot.error().message.toStdString().c_str());
  }
  state.SetBytesProcessed(state.iterations() * package.bytes.size());
}
BENCHMARK(BM_OfficeReadValidateDigest)->Unit(benchmark::kMillisecond);

// A save in place of a file of the same size, alternating two versions so each save replaces
// the other's bytes.
void BM_OfficeSave(benchmark::State& state) {
  OfficeBenchPackage& first = officeBenchPackage();
  static OfficeBenchPackage second('b');
  const QString target = first.folder.filePath(QStringLiteral("saved.docx"));
  QFile::remove(target);
  std::optional<QString> baseline;
  bool odd = false;
  for (auto _ : state) {
    const QByteArray& data = odd ? second.bytes : first.bytes;
    const OfficeOutcome<QString> saved =
        saveOfficeFile({.path = target, .data = data, .expectedBaseline = baseline});
    if (!saved.isOk()) {
      state.SkipWithError(saved.error().message.toStdString().c_str());
      break;
    }
    baseline = saved.value();
    odd = !odd;
  }
  state.SetBytesProcessed(state.iterations() * first.bytes.size());
}
BENCHMARK(BM_OfficeSave)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
