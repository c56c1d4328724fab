// The self-update against the fake service: the check, and a package signed at run time with a
// key pair made here, downloaded over TLS, re-checked, verified and handed to the user.
#include "diagnostics/UpdateService.h"

#include "core/AppLogger.h"
#include "core/DiagnosticContextService.h"
#include "diagnostics/IncidentRecorder.h"
#include "diagnostics/UpdateManifest.h"
#include "diagnostics/UpdateVersions.h"
#include "diagnostics/ZipArchive.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "support/FakeService.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace {

struct UpdateKeyPair {
  QString publicKeyBase64;
  std::shared_ptr<EVP_PKEY> key;

  static UpdateKeyPair make() {
    EVP_PKEY* raw = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(context);
    EVP_PKEY_keygen(context, &raw);
    EVP_PKEY_CTX_free(context);
    UpdateKeyPair pair{{}, std::shared_ptr<EVP_PKEY>(raw, &EVP_PKEY_free)};
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(raw, &der);
    pair.publicKeyBase64 =
        QString::fromLatin1(QByteArray(reinterpret_cast<char*>(der), length).toBase64());
    OPENSSL_free(der);
    return pair;
  }

  QByteArray sign(const QByteArray& message) const {
    QByteArray signature(64, '\0');
    size_t length = 64;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key.get());
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.constData()), message.size());
    EVP_MD_CTX_free(context);
    return signature;
  }
};

// A zip of these members.
QByteArray zipOf(const QList<std::pair<QString, QByteArray>>& members) {
  return ZipArchive::zipped(members).value_or(QByteArray());
}

UpdateManifest manifestOf(const QByteArray& package, const QString& version,
                          const QString& file = QStringLiteral("velto_1.3.0_amd64.deb")) {
  return {file, version, package.size(),
          QCryptographicHash::hash(package, QCryptographicHash::Sha256)};
}

// The notices the service posts, as "<id> <title>".
struct Notices : UpdateNotifications {
  explicit Notices(QStringList& notices) : notices(notices) {}
  void notify(const QString& id, const QString& title, const QString&,
              const QVariantMap&) override {
    notices.append(id + QLatin1Char(' ') + title);
  }
  QStringList& notices;
};

// A TCP pass-through on loopback to `port` that closes each connection once `cutAfter` bytes
// went to its client, until told to pass them whole.
class CuttingProxy : public QObject {
 public:
  CuttingProxy(quint16 port, qint64 cutAfter) : port_(port), cutAfter_(cutAfter) {
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* client = server_.nextPendingConnection()) relay(client);
    });
  }
  quint16 port() const { return server_.serverPort(); }
  bool cut() const { return cut_; }
  void passWhole() { cutting_ = false; }

 private:
  void relay(QTcpSocket* client) {
    auto* upstream = new QTcpSocket(client);
    auto sent = std::make_shared<qint64>(0);
    connect(client, &QTcpSocket::readyRead, upstream,
            [client, upstream] { upstream->write(client->readAll()); });
    connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream, sent] {
      QByteArray bytes = upstream->readAll();
      if (cutting_ && *sent + bytes.size() >= cutAfter_) {
        client->write(bytes.left(cutAfter_ - *sent));
        client->flush();
        cut_ = true;
        upstream->abort();
        client->disconnectFromHost();
        return;
      }
      *sent += bytes.size();
      client->write(bytes);
    });
    connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    upstream->connectToHost(QHostAddress::LocalHost, port_);
  }

  QTcpServer server_;
  quint16 port_;
  qint64 cutAfter_;
  bool cutting_ = true;
  bool cut_ = false;
};

class UpdateServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.start());
    ASSERT_GT(fake.startTls(), 0);
    // The fake's certificate is for "*.velto.test"; this client trusts it on loopback only.
    QObject::connect(
        &network, &QNetworkAccessManager::sslErrors, &network,
        [](QNetworkReply* reply, const QList<QSslError>&) { reply->ignoreSslErrors(); });
    settings = std::make_unique<SettingsStore>(Paths::configDirectory() + QStringLiteral("/u.ini"));
    // The incidents of this test alone: the tests of one process share its state folder.
    QFile::remove(IncidentRecorder::defaultFile());
    incidents = std::make_unique<IncidentRecorder>(IncidentRecorder::defaultFile(),
                                                   DiagnosticContextService::shared(),
                                                   AppLogger::shared(), clock);
    keys = UpdateKeyPair::make();
  }

  // The archive a release carries: the package, its signed manifest, and any other members.
  QByteArray releaseArchive(const QByteArray& package, const UpdateManifest& manifest,
                            QList<std::pair<QString, QByteArray>> extra = {},
                            bool tamperSignature = false) const {
    const QByteArray text = manifest.toJson();
    QByteArray signature = keys.sign(text);
    if (tamperSignature) signature[3] = char(signature[3] ^ 0x01);
    extra.prepend({QString::fromLatin1(UpdateManifest::signatureName), signature});
    extra.prepend({QString::fromLatin1(UpdateManifest::fileName), text});
    extra.prepend({QStringLiteral("velto_1.3.0_amd64.deb"), package});
    return zipOf(extra);
  }

  // A service that heard the offer of v1.3.0 and downloaded `archive`.
  std::unique_ptr<UpdateService> stagedService(const QByteArray& archive) {
    fake.on("GET", QStringLiteral("/pkg/velto.zip"), FakeReply::raw(200, archive));
    offer(QStringLiteral("1.3.0"), packageURL());
    auto service = makeService();
    service->checkForUpdates(false);
    EXPECT_TRUE(waitUntil([&] { return service->updateReady(); }, std::chrono::seconds(10)));
    return service;
  }

  // Installs the staged package and waits until the install settled.
  bool installSettled(UpdateService& service) {
    service.installUpdate();
    return waitUntil(
        [&] {
          return !service.isInstalling() && !service.isRevalidating() && !service.updateReady();
        },
        std::chrono::seconds(10));
  }

  std::unique_ptr<UpdateService> makeService(const QString& version = QStringLiteral("1.2.0")) {
    auto service = std::make_unique<UpdateService>(UpdateService::Environment{
        .network = network,
        .defaults = *settings,
        .logger = AppLogger::shared(),
        .apiBaseURL = [this] { return fake.baseURL() + QStringLiteral("/api"); },
        .applyCommonHeaders =
            [](QNetworkRequest& request) { request.setRawHeader("X-Device-ID", "device-1"); },
        .platform = QStringLiteral("linux"),
        .releasePublicKey = keys.publicKeyBase64,
        .currentVersion = [version] { return version; },
        .showInFileManager =
            [this](const QString& path, std::function<void(bool)> answered) {
              shown.append(path);
              answered(fileManagerAnswers);
            },
        .stagingFolder = [] { return Paths::privateTempDirectory(); },
        .maxPackageBytes = maxPackageBytes,
        .unpackTimeout = unpackTimeout,
    });
    service->useIncidentRecorder(incidents.get());
    service->notifications().bind(std::make_shared<Notices>(notices));
    return service;
  }

  QStringList codes() const {
    QStringList codes;
    for (const IncidentRecorder::Event& event : incidents->recent(100)) codes.append(event.code);
    return codes;
  }

  void offer(const QString& version, const QString& url) {
    fake.on("GET", QStringLiteral("/api?action=app_check_update"),
            FakeReply::json(QJsonObject{
                {"code", 0},
                {"data", QJsonObject{{"has_update", true},
                                     {"version", version},
                                     {"url", url},
                                     {"release_notes", "# v" + version + "\n- 修复"}}}}));
  }

  QString packageURL() const {
    return QStringLiteral("https://127.0.0.1:") + QString::number(fake.tlsPort()) +
           QStringLiteral("/pkg/velto.zip");
  }

  FakeService fake;
  QNetworkAccessManager network;
  ManualClock clock{1'800'000'000'000};
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<IncidentRecorder> incidents;
  UpdateKeyPair keys;
  qint64 maxPackageBytes = qint64(1) << 30;
  std::chrono::milliseconds unpackTimeout{120'000};
  QStringList notices;
  QStringList shown;
  bool fileManagerAnswers = true;
};

TEST(UpdateVersionsTest, ComparesByNumericParts) {
  const struct {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"v1.2", "1.2.0", 0},
      {"1.10", "1.9", 1},
      {"1.2-beta", "1.2", 0},
      {"2.0 build 5", "2.0", 0},
      {"beta", "0", 0},
      {" V3 ", "3", 0},
      {"1..2", "1.2", 0},
      {"", "0", 0},
      {"1.0.1", "1", 1},
      {"1.2", "1.3", -1},
      {"99999999999999999999", "0", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected)
        << c.a << " vs " << c.b;
}

TEST_F(UpdateServiceTest, TheCheckAsksWithItsHeadersAndReadsTheBodyWhateverTheStatus) {
  const QtWarnings warnings;  // a reply cut off at the cap is closed, and never read
  auto service = makeService(QString());
  const struct {
    FakeReply reply;
    const char* code;
  } cases[] = {
      // Cut off at the size cap, not read whole.
      {FakeReply::raw(
           200, "{\"code\":0,\"data\":{\"has_update\":false}" + QByteArray(9 << 20, ' ') + "}"),
       "network_error"},
      {FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonObject{{"has_update", false}}}}, 500),
       "no_update"},
      {FakeReply::json(QJsonObject{{"code", "0"}, {"data", QJsonObject{}}}), "parse_error"},
      {FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonObject{{"has_update", true}}}}),
       "no_update"},
  };
  for (const auto& c : cases) {
    fake.on("GET", QStringLiteral("/api?action=app_check_update"), c.reply);
    service->checkForUpdates(true);
    ASSERT_TRUE(waitUntil([&] { return !service->isChecking(); }));
    EXPECT_EQ(codes().last(), QString::fromLatin1(c.code));
  }
  const RecordedRequest request = fake.requests().first();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.query.queryItemValue("platform"), "linux");
  EXPECT_EQ(request.query.queryItemValue("current_version"), "0.0.0");
  EXPECT_EQ(request.header("User-Agent"), "Velto/0.0.0");
  EXPECT_EQ(request.header("X-Device-ID"), "device-1");
  EXPECT_EQ(codes().count("check_started"), 4);
  EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text().toStdString();
  EXPECT_TRUE(notices.last().endsWith("Velto 已是最新版本"));
  EXPECT_GT(service->lastCheckedAt(), 0);
}

TEST_F(UpdateServiceTest, OnlyTheSignedPackageOfTheOfferedVersionIsHandedOverAloneInAFreshFolder) {
  const QByteArray package = QByteArray("debian package bytes ").repeated(100);
  const QByteArray other = QByteArray("another package ").repeated(100);
  const QString refused = QStringLiteral("更新包签名校验未通过，已删除，不会打开");
  UpdateManifest oversized = manifestOf(package, QStringLiteral("1.3.0"));
  oversized.size = package.size() - 10;
  struct Case {
    const char* name;
    QByteArray archive;
    QString stage;  // empty: handed over
    QString error;
  };
  const Case cases[] = {
      {"signed, with an unsigned script beside it",
       releaseArchive(package, manifestOf(package, "1.3.0"),
                      {{QStringLiteral("zz-install-me.sh"), "#!/bin/sh\necho hi\n"}}),
       {},
       {}},
      {"manifest signature tampered",
       releaseArchive(package, manifestOf(package, "1.3.0"), {}, true), "signature_invalid",
       refused},
      {"an older signed release replayed as the offered one",
       releaseArchive(package, manifestOf(package, "1.2.5")), "version_mismatch",
       "更新包版本与服务端提供的版本不符，已删除，不会打开"},
      {"the package is not the signed one", releaseArchive(other, manifestOf(package, "1.3.0")),
       "signature_invalid", refused},
      {"the package runs past its signed size", releaseArchive(package, oversized),
       "signature_invalid", refused},
      {"no manifest", zipOf({{QStringLiteral("velto_1.3.0_amd64.deb"), package}}),
       "signature_invalid", refused},
  };
  const auto privateEntries = [] {
    return QDir(Paths::privateTempDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    settings->remove("pendingUpdate.version");
    // Each row offers v1.3.0 anew, whatever the row before refused.
    settings->remove("update.refusedVersion");
    const QStringList before = privateEntries();
    auto service = stagedService(c.archive);
    ASSERT_TRUE(service->updateReady());
    const QString zip = *service->downloadedZipPath();
    EXPECT_TRUE(zip.startsWith(Paths::privateTempDirectory()));
    EXPECT_EQ(service->stagedVersion(), "1.3.0");

    offer(QStringLiteral("v1.3"), packageURL());  // the re-check: same version
    ASSERT_TRUE(installSettled(*service));
    EXPECT_FALSE(QFile::exists(zip));
    if (c.stage.isEmpty()) {
      ASSERT_EQ(shown.size(), 1);
      EXPECT_TRUE(shown[0].endsWith("/velto_1.3.0_amd64.deb"));
      QFile handed(shown[0]);
      ASSERT_TRUE(handed.open(QIODevice::ReadOnly));
      EXPECT_EQ(handed.readAll(), package);
      // The folder shown holds the verified package and nothing else of the archive.
      EXPECT_EQ(QDir(QFileInfo(shown[0]).absolutePath())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList{"velto_1.3.0_amd64.deb"});
      EXPECT_EQ(settings->value("pendingUpdate.version").toString(), "1.3.0");
      EXPECT_EQ(settings->value("pendingUpdate.fromVersion").toString(), "1.2.0");
      EXPECT_EQ(service->updateError(), std::nullopt);
      EXPECT_EQ(service->handedOverPackage(), shown[0]);
      EXPECT_FALSE(service->handOverUnseen());
    } else {
      EXPECT_TRUE(shown.isEmpty());
      EXPECT_EQ(codes().last(), c.stage);
      EXPECT_EQ(service->updateError(), c.error);
      // The refusal outlives the offer it ends, until the user dismisses it.
      EXPECT_FALSE(service->updateReady());
      EXPECT_EQ(service->refusalNotice(), "v1.3.0：" + c.error);
      EXPECT_EQ(service->handedOverPackage(), std::nullopt);
      // Nothing of this archive is left in the private folder.
      EXPECT_EQ(privateEntries(), before);
    }
  }
  EXPECT_TRUE(codes().contains("install_staged"));
}

// A download whose connection closes after half the package is said as interrupted in the
// app's words, never in the transport's, keeps nothing, and "重新下载" fetches it whole.
TEST_F(UpdateServiceTest, ADownloadCutHalfWayIsToldAsInterruptedAndFetchedAgain) {
  QByteArray package(400'000, '\0');
  QRandomGenerator generator(146);
  for (char& byte : package) byte = char(generator.generate());
  const QByteArray archive = releaseArchive(package, manifestOf(package, "1.3.0"));
  fake.on("GET", QStringLiteral("/pkg/velto.zip"), FakeReply::raw(200, archive));
  CuttingProxy proxy(quint16(fake.tlsPort()), archive.size() / 2);
  offer(QStringLiteral("1.3.0"), QStringLiteral("https://127.0.0.1:") +
                                     QString::number(proxy.port()) +
                                     QStringLiteral("/pkg/velto.zip"));
  const auto privateEntries = [] {
    return QDir(Paths::privateTempDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  };
  const QStringList before = privateEntries();
  auto service = makeService();
  service->checkForUpdates(false);
  ASSERT_TRUE(waitUntil([&] { return service->downloadInterrupted(); }, std::chrono::seconds(20)))
      << service->updateError().value_or("-").toStdString() << " downloading "
      << service->isDownloading() << " ready " << service->updateReady() << " cut " << proxy.cut()
      << " size " << QFileInfo(service->downloadedZipPath().value_or("")).size() << " of "
      << archive.size() << " requests " << fake.requests().size();
  EXPECT_TRUE(proxy.cut());
  EXPECT_FALSE(service->updateReady());
  EXPECT_FALSE(service->isDownloading());
  EXPECT_EQ(service->updateError(), UpdateCheckService::downloadInterruptedText());
  EXPECT_EQ(privateEntries(), before) << "nothing of the cut download is kept";
  proxy.passWhole();
  service->retryDownload();
  EXPECT_FALSE(service->downloadInterrupted());
  ASSERT_TRUE(waitUntil([&] { return service->updateReady(); }, std::chrono::seconds(20)));
  EXPECT_EQ(service->updateError(), std::nullopt);
  EXPECT_EQ(service->stagedVersion(), "1.3.0");
}

TEST_F(UpdateServiceTest, AnArchiveOrPackagePastTheCapIsRefusedAndRemoved) {
  maxPackageBytes = 1000;
  const QByteArray small = QByteArray("pkg ").repeated(500);  // 2,000 bytes, over the cap
  QByteArray noise(200'000, '\0');  // incompressible: the archive is past the cap too
  for (qsizetype i = 0; i < noise.size(); ++i)
    noise[i] = char((i * 7919 + (i >> 3) * 31) ^ (i >> 11));
  const auto privateEntries = [] {
    return QDir(Paths::privateTempDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  };
  const QStringList before = privateEntries();

  // A signed manifest naming a package past the cap: refused before anything is unpacked.
  auto service = stagedService(releaseArchive(small, manifestOf(small, "1.3.0")));
  ASSERT_TRUE(installSettled(*service));
  EXPECT_EQ(codes().last(), "size_exceeded");
  EXPECT_EQ(service->updateError(), "更新包超过大小上限，已删除");
  EXPECT_EQ(privateEntries(), before);

  // A download past the cap stops there and keeps nothing.
  fake.on("GET", QStringLiteral("/pkg/velto.zip"),
          FakeReply::raw(200, releaseArchive(noise, manifestOf(noise, "1.3.0"))));
  service = makeService();
  service->checkForUpdates(false);
  ASSERT_TRUE(
      waitUntil([&] { return service->updateError().has_value(); }, std::chrono::seconds(10)));
  EXPECT_EQ(service->updateError(), "下载失败: 更新包超过大小上限");
  EXPECT_FALSE(service->updateReady());
  EXPECT_EQ(privateEntries(), before);
}

TEST_F(UpdateServiceTest, AnUnpackThatOutlivesItsTimeIsAFailure) {
  // No time at all to read the archive in: its time runs out, which is no success.
  unpackTimeout = std::chrono::milliseconds(0);
  const QByteArray package = QByteArray("debian package bytes ").repeated(10);
  auto service = stagedService(releaseArchive(package, manifestOf(package, "1.3.0")));
  service->installUpdate();
  ASSERT_TRUE(waitUntil([&] { return !service->isInstalling() && service->updateError(); },
                        std::chrono::seconds(10)));
  EXPECT_EQ(codes().last(), "extract_failed");
  EXPECT_EQ(service->updateError(), "更新包解压超时，请稍后重试。");
  EXPECT_TRUE(shown.isEmpty());
}

TEST_F(UpdateServiceTest, AHandedOverOfferIsSettledAndTheSameOfferFetchesNothing) {
  // No file manager answers: the service says so, for the views to show where the package is.
  fileManagerAnswers = false;
  const QByteArray package = QByteArray("debian package bytes ").repeated(50);
  auto service = stagedService(releaseArchive(package, manifestOf(package, "1.3.0")));
  ASSERT_TRUE(installSettled(*service));
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(service->handedOverPackage(), shown[0]);
  EXPECT_TRUE(service->handOverUnseen());
  EXPECT_FALSE(service->updateAvailable());
  EXPECT_EQ(service->latestVersion(), std::nullopt);
  // The next check hears the same offer and downloads nothing.
  const auto downloads = [this] {
    int n = 0;
    for (const RecordedRequest& request : fake.requests()) n += request.path == "/pkg/velto.zip";
    return n;
  };
  const int before = downloads();
  service->checkForUpdates(false);
  ASSERT_TRUE(waitUntil([&] { return !service->isChecking(); }));
  EXPECT_FALSE(service->isDownloading());
  EXPECT_FALSE(service->updateAvailable());
  EXPECT_EQ(downloads(), before);
  // The start of this launch, when it comes after the hand-off, leaves it to the next launch.
  const QString folder = QFileInfo(shown[0]).absolutePath();
  service->verifyPendingInstall();
  EXPECT_EQ(settings->value("pendingUpdate.version").toString(), "1.3.0");
  EXPECT_FALSE(codes().contains("install_incomplete"));
  ASSERT_TRUE(QFileInfo::exists(folder));
}

// The app hands the package over for the user to install: a relaunch of the old version is no
// failed install. The package stays, and is said to be waiting from the first moment of each
// launch, until the new version runs; the same version is never downloaded again meanwhile.
TEST_F(UpdateServiceTest, AHandedOverPackageWaitsAcrossLaunchesUntilTheNewVersionRuns) {
  fileManagerAnswers = true;
  const QByteArray package = QByteArray("debian package bytes ").repeated(50);
  auto service = stagedService(releaseArchive(package, manifestOf(package, "1.3.0")));
  ASSERT_TRUE(installSettled(*service));
  ASSERT_EQ(shown.size(), 1);
  const QString handed = shown[0];
  EXPECT_FALSE(service->handOverUnseen());
  service.reset();
  const auto downloads = [this] {
    int n = 0;
    for (const RecordedRequest& request : fake.requests()) n += request.path == "/pkg/velto.zip";
    return n;
  };
  const int before = downloads();

  for (int launch = 0; launch < 2; ++launch) {
    SCOPED_TRACE(launch);
    // Still v1.2.0: before the start, the package is said to be waiting, and where.
    service = makeService(QStringLiteral("1.2.0"));
    EXPECT_EQ(service->handedOverPackage(), handed);
    EXPECT_TRUE(service->handOverUnseen());
    EXPECT_EQ(service->handOverNoticeDismissed(), launch > 0);
    service->start();
    ASSERT_TRUE(waitUntil([&] { return !service->isChecking(); }));
    EXPECT_TRUE(codes().contains("handoff_waiting"));
    EXPECT_FALSE(service->updateAvailable());
    EXPECT_FALSE(codes().contains("install_incomplete"));
    EXPECT_FALSE(service->isDownloading());
    EXPECT_EQ(downloads(), before);
    EXPECT_EQ(service->handedOverPackage(), handed);
    EXPECT_TRUE(QFile::exists(handed));
    EXPECT_EQ(settings->value("pendingUpdate.version").toString(), "1.3.0");
    // Dismissed, the banners' notice stays away in the next launch too.
    service->dismissHandOverNotice();
    service.reset();
  }

  // The new version runs: the hand-off is over and its folder goes.
  service = makeService(QStringLiteral("1.3.0"));
  service->verifyPendingInstall();
  EXPECT_EQ(codes().last(), "install_succeeded");
  EXPECT_EQ(service->handedOverPackage(), std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(handed).absolutePath()));
  EXPECT_FALSE(settings->contains("pendingUpdate.package"));
}

// With no session bus at all no file manager can answer: that is known at once, so the views
// say where the package lies.
TEST_F(UpdateServiceTest, WithNoSessionBusThePackageIsNotShownAtOnce) {
  const QDBusConnection none = QDBusConnection::connectToBus(
      QStringLiteral("unix:path=") + Paths::home() + QStringLiteral("/no-bus"),
      QStringLiteral("velto-no-bus"));
  ASSERT_FALSE(none.isConnected());
  std::optional<bool> answer;
  UpdateService::showInFileManagerOn(none, Paths::home(), [&](bool shown) { answer = shown; });
  EXPECT_FALSE(answer.has_value());  // never inside the call
  ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, std::chrono::seconds(2)));
  EXPECT_FALSE(*answer);
  QDBusConnection::disconnectFromBus(QStringLiteral("velto-no-bus"));
}

// An older (or the same) signed release offered as an update is not fetched; a staged newer one
// whose re-check fails is not handed over unconfirmed but waits for a later try.
TEST_F(UpdateServiceTest, AnOfferNotNewerThanTheRunningVersionIsRefusedAndAFailedReCheckWaits) {
  const auto downloads = [this] {
    int n = 0;
    for (const RecordedRequest& request : fake.requests()) n += request.path == "/pkg/velto.zip";
    return n;
  };
  for (const char* version : {"1.1.0", "v1.2"}) {
    SCOPED_TRACE(version);
    const QByteArray package = QByteArray("older package ").repeated(20);
    fake.on("GET", QStringLiteral("/pkg/velto.zip"),
            FakeReply::raw(200, releaseArchive(package, manifestOf(package, version))));
    offer(QString::fromLatin1(version), packageURL());
    auto service = makeService(QStringLiteral("1.2.0"));
    service->checkForUpdates(false);
    ASSERT_TRUE(waitUntil([&] { return !service->isChecking(); }));
    EXPECT_FALSE(service->isDownloading());
    EXPECT_FALSE(service->updateAvailable());
    EXPECT_EQ(codes().last(), "not_newer");
  }
  EXPECT_EQ(downloads(), 0);

  const QByteArray package = QByteArray("debian package bytes ").repeated(20);
  auto service = stagedService(releaseArchive(package, manifestOf(package, "1.3.0")));
  fake.on("GET", QStringLiteral("/api?action=app_check_update"),
          FakeReply::raw(502, "bad gateway"));
  service->installUpdate();
  ASSERT_TRUE(waitUntil([&] { return !service->isRevalidating() && !service->isInstalling(); }));
  EXPECT_TRUE(codes().contains("retry_later"));
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_FALSE(settings->contains("pendingUpdate.version"));
  EXPECT_EQ(service->updateError(), "暂时无法确认最新版本，请稍后重试。");
  // The staged package stays for the next try.
  EXPECT_TRUE(service->updateReady());
  EXPECT_TRUE(QFile::exists(*service->downloadedZipPath()));
}

TEST_F(UpdateServiceTest, AnHttpPackageAddressIsNeverFetched) {
  offer(QStringLiteral("1.3.0"), fake.baseURL() + QStringLiteral("/pkg/velto.zip"));
  auto service = makeService();
  service->checkForUpdates(false);
  ASSERT_TRUE(waitUntil([&] { return !service->isChecking(); }));
  EXPECT_FALSE(service->isDownloading());
  EXPECT_EQ(codes().last(), "update_available");
  for (const RecordedRequest& request : fake.requests()) EXPECT_NE(request.path, "/pkg/velto.zip");
}

TEST_F(UpdateServiceTest, TheNextStartRecordsTheOutcomeAndClearsThePendingRecord) {
  // A package handed over and still in its folder; a record whose package is gone.
  const QString folder = Paths::privateTempDirectory() + QStringLiteral("/velto_update_1-a");
  const QString waiting = folder + QStringLiteral("/velto_1.3.0_amd64.deb");
  const struct {
    const char* running;
    QString package;
    const char* code;
    bool kept;
  } cases[] = {
      {"1.2.0", waiting, "handoff_waiting", true},
      {"1.2.0", folder + QStringLiteral("/gone.deb"), "handoff_package_gone", false},
      {"1.2.0", QStringLiteral("/etc/passwd"), "handoff_package_gone", false},
      {"1.3", waiting, "install_succeeded", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile deb(waiting);
    ASSERT_TRUE(deb.open(QIODevice::WriteOnly));
    deb.close();
    settings->setValue("pendingUpdate.version", "1.3.0");
    settings->setValue("pendingUpdate.fromVersion", "1.2.0");
    settings->setValue("pendingUpdate.startedAt", 1'700'000'000);
    settings->setValue("pendingUpdate.package", c.package);
    makeService(QString::fromLatin1(c.running))->verifyPendingInstall();
    const IncidentRecorder::Event event = incidents->recent(1).first();
    EXPECT_EQ(event.code, QString::fromLatin1(c.code));
    EXPECT_EQ(event.dimensions.value("to_version"), "1.3.0");
    for (const char* key : {"pendingUpdate.version", "pendingUpdate.fromVersion",
                            "pendingUpdate.startedAt", "pendingUpdate.package"})
      EXPECT_EQ(settings->contains(QString::fromLatin1(key)), c.kept) << key;
    // Only a waiting package keeps its folder.
    EXPECT_EQ(QFileInfo::exists(waiting), c.kept);
  }
}

// An archive refused for its signature is not offered as ready again at the next launch, where
// the same release is offered again: the refusal is kept with its version, the banners name it,
// and nothing is downloaded until the user asks for it or another release is offered.
TEST_F(UpdateServiceTest, ARefusedReleaseIsNamedAtTheNextLaunchAndNotFetchedAgain) {
  const QByteArray package = QByteArray("debian package bytes ").repeated(50);
  const QString refused = QStringLiteral("v1.3.0：更新包签名校验未通过，已删除，不会打开");
  const auto downloads = [this] {
    int n = 0;
    for (const RecordedRequest& request : fake.requests()) n += request.path == "/pkg/velto.zip";
    return n;
  };
  auto service = stagedService(releaseArchive(package, manifestOf(package, "1.3.0"), {}, true));
  ASSERT_TRUE(installSettled(*service));
  EXPECT_EQ(service->refusalNotice(), refused);
  service.reset();
  const int fetched = downloads();

  // The next launches hear the same offer: no download, no ready card, the refusal named; once
  // dismissed, the banners stay quiet about it and the about views still say it.
  for (const bool dismissed : {false, true}) {
    SCOPED_TRACE(dismissed);
    service = makeService();
    service->start();
    ASSERT_TRUE(waitUntil([&] { return !service->isChecking(); }));
    EXPECT_EQ(codes().last(), "refused_before");
    EXPECT_FALSE(service->isDownloading());
    EXPECT_FALSE(service->updateReady());
    EXPECT_FALSE(service->updateAvailable());
    EXPECT_EQ(downloads(), fetched);
    EXPECT_EQ(service->updateError(), refused);
    EXPECT_EQ(service->refusalNotice(), dismissed ? std::nullopt : std::optional(refused));
    EXPECT_EQ(service->latestVersion(), "1.3.0");
    if (!dismissed) {
      service->dismissRefusalNotice();
      EXPECT_EQ(service->refusalNotice(), std::nullopt);
    }
  }

  // "重新下载" asks for it anew: the refusal no longer holds it.
  fake.on("GET", QStringLiteral("/pkg/velto.zip"),
          FakeReply::raw(200, releaseArchive(package, manifestOf(package, "1.3.0"))));
  service->retryDownload();
  ASSERT_TRUE(waitUntil([&] { return service->updateReady(); }, std::chrono::seconds(10)));
  EXPECT_FALSE(settings->contains("update.refusedVersion"));

  // Another release is offered whatever was refused before it.
  settings->setValue("update.refusedVersion", "1.3.0");
  const QByteArray newer = QByteArray("newer package bytes ").repeated(50);
  fake.on("GET", QStringLiteral("/pkg/velto.zip"),
          FakeReply::raw(200, releaseArchive(newer, manifestOf(newer, "1.4.0"))));
  offer(QStringLiteral("1.4.0"), packageURL());
  service = makeService();
  service->checkForUpdates(false);
  ASSERT_TRUE(waitUntil([&] { return service->updateReady(); }, std::chrono::seconds(10)));
  EXPECT_EQ(service->stagedVersion(), "1.4.0");
  EXPECT_EQ(service->refusalNotice(), std::nullopt);
  EXPECT_FALSE(settings->contains("update.refusedVersion"));
}

// An archive that does not read whole (damaged on its way, or on the disk after it landed) is
// never offered: it is deleted and fetched again, and the ready card that comes back says so.
// Damaged twice over, it is not fetched a third time by itself.
TEST_F(UpdateServiceTest, ADamagedArchiveIsFetchedAgainAndTheCardSaysSo) {
  QByteArray package(200'000, '\0');
  QRandomGenerator generator(5);
  for (char& byte : package) byte = char(generator.generate());
  const QByteArray whole = releaseArchive(package, manifestOf(package, "1.3.0"));
  // Forty bytes zeroed inside the package's compressed data.
  const auto damaged = [](QByteArray bytes) {
    for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 40; ++i) bytes[i] = 0;
    return bytes;
  };
  const auto downloads = [this] {
    int n = 0;
    for (const RecordedRequest& request : fake.requests()) n += request.path == "/pkg/velto.zip";
    return n;
  };
  const auto privateEntries = [] {
    return QDir(Paths::privateTempDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  };
  const QStringList before = privateEntries();
  offer(QStringLiteral("1.3.0"), packageURL());

  const struct {
    const char* name;
    QList<FakeReply> replies;
    bool ready;
  } cases[] = {
      {"damaged once", {FakeReply::raw(200, damaged(whole)), FakeReply::raw(200, whole)}, true},
      {"cut off each time", {FakeReply::raw(200, whole.left(whole.size() / 2))}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.on("GET", QStringLiteral("/pkg/velto.zip"), c.replies);
    const int fetched = downloads();
    auto service = makeService();
    service->checkForUpdates(false);
    ASSERT_TRUE(waitUntil([&] { return service->updateReady() || service->updateError(); },
                          std::chrono::seconds(10)));
    EXPECT_EQ(downloads() - fetched, 2);
    EXPECT_TRUE(codes().contains("download_damaged"));
    EXPECT_FALSE(service->isDownloading());
    EXPECT_EQ(service->updateReady(), c.ready);
    if (c.ready) {
      EXPECT_EQ(service->refetchNotice(), UpdateCheckService::refetchedText());
      EXPECT_EQ(service->updateError(), std::nullopt);
      EXPECT_EQ(privateEntries().size(), before.size() + 1) << "the good archive alone";
      QFile::remove(*service->downloadedZipPath());
    } else {
      EXPECT_EQ(service->refetchNotice(), std::nullopt);
      EXPECT_EQ(service->updateError(), "更新包下载后两次校验都已损坏，已删除，请稍后重新下载");
      EXPECT_EQ(privateEntries(), before);
    }
  }

  // Damaged on the disk after it was offered: the install finds it, fetches it again and the
  // card says so; the copy fetched again is handed over.
  fake.on("GET", QStringLiteral("/pkg/velto.zip"), FakeReply::raw(200, whole));
  auto service = stagedService(whole);
  ASSERT_TRUE(service->updateReady());
  const QString staged = *service->downloadedZipPath();
  QFile file(staged);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  const QByteArray broken = damaged(file.readAll());
  ASSERT_TRUE(file.seek(0));
  ASSERT_EQ(file.write(broken), broken.size());
  file.close();
  const int fetched = downloads();
  service->installUpdate();
  ASSERT_TRUE(waitUntil([&] { return downloads() > fetched && service->updateReady(); },
                        std::chrono::seconds(10)));
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_FALSE(QFile::exists(staged));
  EXPECT_EQ(service->refetchNotice(), UpdateCheckService::refetchedText());
  EXPECT_EQ(service->refusalNotice(), std::nullopt);
  ASSERT_TRUE(installSettled(*service));
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(service->refetchNotice(), std::nullopt);
}

}  // namespace
