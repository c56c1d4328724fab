// The update the demo offers when its scenario's "update" is "signed" (or "tampered", the same
// release with one bit of its signature flipped): the version after the one the app runs, as a
// Debian package made with dpkg-deb (the scenario's "update_package", such as the one
// scripts/package builds, under the new version; else a small package holding a note), in the
// archive the app's updater reads (the package,
// its manifest and the manifest's Ed25519 signature with the demo's own release key), served
// over the TLS listener because the updater fetches packages over https only.
#include "DemoServiceAreas.h"

#include "support/FakeService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>

namespace {

using Key = std::shared_ptr<EVP_PKEY>;

Key keyOf(const QByteArray& pem) {
  BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return key ? Key(key, &EVP_PKEY_free) : Key();
}

QByteArray signatureOf(EVP_PKEY* key, const QByteArray& message) {
  QByteArray signature(64, '\0');
  size_t length = size_t(signature.size());
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const bool signedOk =
      EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
      EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.constData()),
                     size_t(message.size())) == 1;
  EVP_MD_CTX_free(context);
  return signedOk ? signature.left(qsizetype(length)) : QByteArray();
}

// "1.4.2" → "1.4.3"; a version without a number gets "1.0.1".
QString nextVersion(const QString& current) {
  QStringList parts = current.trimmed().split(QLatin1Char('.'));
  bool numeric = false;
  const int last = parts.isEmpty() ? 0 : parts.last().toInt(&numeric);
  if (!numeric) return QStringLiteral("1.0.1");
  parts.last() = QString::number(last + 1);
  return parts.join(QLatin1Char('.'));
}

bool run(const QString& program, const QStringList& arguments, const QString& folder) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(program, arguments);
  return process.waitForFinished(30'000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

bool write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class Releases {
 public:
  Releases(Key key, bool tampered, QString base)
      : key_(std::move(key)), tampered_(tampered), base_(std::move(base)) {}

  // The archive's file name for `version`, made on first use; empty when it cannot be made.
  QString archiveFor(const QString& version) {
    const std::lock_guard lock(mutex_);
    const QString name = QStringLiteral("velto_%1_amd64.zip").arg(version);
    if (archives_.contains(name)) return name;
    const QByteArray archive = make(version);
    if (archive.isEmpty()) return {};
    archives_.insert(name, archive);
    return name;
  }

  QByteArray archive(const QString& name) const {
    const std::lock_guard lock(mutex_);
    return archives_.value(name);
  }

 private:
  QByteArray make(const QString& version) const {
    if (!folder_.isValid()) return {};
    const QString release = folder_.filePath(version);
    const QString root = release + QStringLiteral("/root");
    const QString doc = root + QStringLiteral("/usr/share/doc/velto");
    // The base package brings its own folders; extracting it wants no DEBIAN folder there yet.
    if (!QDir().mkpath(base_.isEmpty() ? doc : root)) return {};
    if (base_.isEmpty() && !QDir().mkpath(root + QStringLiteral("/DEBIAN"))) return {};
    // dpkg-deb wants the package's folders readable by all, as an installed tree is.
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    for (const QString& path :
         {release, root, root + QStringLiteral("/DEBIAN"), root + QStringLiteral("/usr"),
          root + QStringLiteral("/usr/share"), root + QStringLiteral("/usr/share/doc"), doc})
      QFile::setPermissions(path, open);
    const QString package = QStringLiteral("velto_%1_amd64.deb").arg(version);
    if (!(base_.isEmpty() ? writeNote(root, doc, version) : unpackBase(root, release, version)) ||
        !run(QStringLiteral("dpkg-deb"),
             {QStringLiteral("--root-owner-group"), QStringLiteral("-Zgzip"),
              QStringLiteral("--build"), QStringLiteral("root"), package},
             release))
      return {};
    QFile built(release + QLatin1Char('/') + package);
    if (!built.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = built.readAll();
    const QByteArray manifest =
        QJsonDocument(
            QJsonObject{{QStringLiteral("file"), package},
                        {QStringLiteral("sha256"),
                         QString::fromLatin1(
                             QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())},
                        {QStringLiteral("size"), double(bytes.size())},
                        {QStringLiteral("version"), version}})
            .toJson(QJsonDocument::Compact);
    QByteArray signature = signatureOf(key_.get(), manifest);
    if (signature.isEmpty()) return {};
    if (tampered_) signature[7] = char(signature[7] ^ 0x10);
    return DemoServiceAreas::zipped({{package, bytes},
                                     {QStringLiteral("velto-update.json"), manifest},
                                     {QStringLiteral("velto-update.json.sig"), signature}})
        .value_or(QByteArray());
  }

  static bool writeNote(const QString& root, const QString& doc, const QString& version) {
    const QString control = QStringLiteral(
                                "Package: velto\nVersion: %1\nArchitecture: amd64\n"
                                "Maintainer: Velto demo <demo@velto.test>\n"
                                "Description: Velto update offered by the demo service\n"
                                " It installs only a note; it shows the update path.\n")
                                .arg(version);
    return write(root + QStringLiteral("/DEBIAN/control"), control.toUtf8()) &&
           write(doc + QStringLiteral("/demo-update.txt"),
                 QStringLiteral("演示服务提供的更新包 %1。\n").arg(version).toUtf8());
  }

  // The base package's files and control under `version`: the rest of its control is kept.
  bool unpackBase(const QString& root, const QString& release, const QString& version) const {
    if (!run(QStringLiteral("dpkg-deb"), {QStringLiteral("--raw-extract"), base_, root}, release))
      return false;
    QFile control(root + QStringLiteral("/DEBIAN/control"));
    if (!control.open(QIODevice::ReadOnly)) return false;
    QStringList lines = QString::fromUtf8(control.readAll()).split(QLatin1Char('\n'));
    control.close();
    bool versioned = false;
    for (QString& line : lines) {
      if (line.startsWith(QLatin1String("Version:"))) {
        line = QStringLiteral("Version: ") + version;
        versioned = true;
      }
    }
    return versioned && write(control.fileName(), lines.join(QLatin1Char('\n')).toUtf8());
  }

  Key key_;
  bool tampered_;
  QString base_;  // the package an update is made from; empty: a note
  QTemporaryDir folder_;
  mutable std::mutex mutex_;
  QHash<QString, QByteArray> archives_;
};

}  // namespace

namespace DemoServiceAreas {

QString updatePublicKey(const QByteArray& privateKeyPem) {
  const Key key = keyOf(privateKeyPem);
  if (!key) return {};
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key.get(), &der);
  if (length <= 0) return {};
  const QByteArray encoded = QByteArray(reinterpret_cast<const char*>(der), length).toBase64();
  OPENSSL_free(der);
  return QString::fromLatin1(encoded);
}

void installUpdates(FakeService& fake, const QJsonObject& scenario,
                    const QByteArray& privateKeyPem) {
  const QString offer = scenario.value(QStringLiteral("update")).toString();
  Key key = keyOf(privateKeyPem);
  if ((offer != QLatin1String("signed") && offer != QLatin1String("tampered")) || !key) return;
  auto releases =
      std::make_shared<Releases>(std::move(key), offer == QLatin1String("tampered"),
                                 scenario.value(QStringLiteral("update_package")).toString());
  fake.on("GET", QStringLiteral("/?action=app_check_update"),
          [&fake, releases](const RecordedRequest& request) {
            const QString version =
                nextVersion(request.query.queryItemValue(QStringLiteral("current_version")));
            const int port = fake.tlsPort();
            const QString name = port > 0 ? releases->archiveFor(version) : QString();
            if (name.isEmpty())
              return FakeReply::envelope(QJsonObject{{QStringLiteral("has_update"), false}});
            return FakeReply::envelope(QJsonObject{
                {QStringLiteral("has_update"), true},
                {QStringLiteral("version"), version},
                {QStringLiteral("url"),
                 QStringLiteral("https://127.0.0.1:%1/demo-updates/%2").arg(port).arg(name)},
                {QStringLiteral("release_notes"),
                 QStringLiteral("# %1\n- 演示服务提供的更新，安装包由演示密钥签名").arg(version)}});
          });
  fake.on("GET", QStringLiteral("/demo-updates/*"), [releases](const RecordedRequest& request) {
    const QByteArray archive = releases->archive(request.path.section(QLatin1Char('/'), -1));
    return archive.isEmpty() ? FakeReply::raw(404, "no such release")
                             : FakeReply::raw(200, archive, "application/zip");
  });
}

}  // namespace DemoServiceAreas
