#include "agent/actions/FileDownloadActions.h"

#include "agent/actions/ProjectMemoryGuard.h"
#include "agent/server/ActionCall.h"
#include "agent/server/ActionReply.h"
#include "agent/server/BeneathFile.h"
#include "agent/server/NativeActionLimits.h"
#include "core/AppLogger.h"
#include "core/JsonRead.h"
#include "core/LoggedText.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <variant>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kDownloadCapBytes = NativeActionLimits::downloadMaxBytes;
constexpr int kDownloadTransferSeconds =
    static_cast<int>(NativeActionLimits::downloadTimeLimit.count());
constexpr int kDownloadIdleSeconds =
    static_cast<int>(NativeActionLimits::downloadIdleLimit.count());
constexpr int kDownloadMaxRedirects = NativeActionLimits::downloadMaxRedirects;

const QSet<QString>& downloadLandableExtensions() {
  static const QSet<QString> set{"jpg", "jpeg", "png", "webp", "heic", "heif", "bmp", "gif",
                                 "tif", "tiff", "pdf", "mp4",  "mov",  "m4a",  "mp3", "wav",
                                 "txt", "md",   "csv", "json", "docx", "xlsx", "pptx"};
  return set;
}

const QSet<QString>& downloadBlockedExtensions() {
  static const QSet<QString> set{
      "command",     "sh",       "bash",    "zsh",    "csh",       "scpt",        "scptd",
      "applescript", "app",      "pkg",     "mpkg",   "dmg",       "jar",         "js",
      "jsx",         "py",       "rb",      "pl",     "php",       "exe",         "msi",
      "bat",         "cmd",      "com",     "scr",    "vbs",       "ps1",         "workflow",
      "action",      "prefpane", "kext",    "dylib",  "so",        "terminal",    "webloc",
      "url",         "shortcut", "desktop", "iso",    "img",       "sparseimage", "sparsebundle",
      "appex",       "xip",      "plugin",  "bundle", "osascript", "tool",        "run"};
  return set;
}

const QSet<QString>& downloadSignatureExemptExtensions() {
  static const QSet<QString> set{"txt", "md", "csv", "json", "m4a"};
  return set;
}

struct DownloadMagicPart {
  int offset;
  QByteArray bytes;
};
using DownloadMagicShape = QList<DownloadMagicPart>;

bool downloadMatches(const DownloadMagicShape& shape, const QByteArray& header) {
  for (const DownloadMagicPart& part : shape) {
    if (header.mid(part.offset, part.bytes.size()) != part.bytes) return false;
  }
  return true;
}

const QHash<QString, QList<DownloadMagicShape>>& downloadMagicSignatures() {
  static const QHash<QString, QList<DownloadMagicShape>> table = [] {
    const auto one = [](int offset, const QByteArray& bytes) {
      return QList<DownloadMagicShape>{DownloadMagicShape{{offset, bytes}}};
    };
    const QList<DownloadMagicShape> tiff{
        DownloadMagicShape{{0, QByteArray("\x49\x49\x2A\x00", 4)}},
        DownloadMagicShape{{0, QByteArray("\x4D\x4D\x00\x2A", 4)}}};
    const QList<DownloadMagicShape> zip = one(0, QByteArray("\x50\x4B\x03\x04", 4));
    const QList<DownloadMagicShape> ftyp = one(4, "ftyp");
    QHash<QString, QList<DownloadMagicShape>> t;
    t.insert("png", one(0, QByteArray("\x89\x50\x4E\x47", 4)));
    t.insert("jpg", one(0, QByteArray("\xFF\xD8\xFF", 3)));
    t.insert("jpeg", one(0, QByteArray("\xFF\xD8\xFF", 3)));
    t.insert("gif", one(0, "GIF8"));
    t.insert("bmp", one(0, "BM"));
    t.insert("webp", {DownloadMagicShape{{0, "RIFF"}, {8, "WEBP"}}});
    t.insert("wav", {DownloadMagicShape{{0, "RIFF"}, {8, "WAVE"}}});
    t.insert("tif", tiff);
    t.insert("tiff", tiff);
    t.insert("pdf", one(0, "%PDF"));
    for (const char* ext : {"heic", "heif", "mp4", "mov"}) t.insert(ext, ftyp);
    t.insert("mp3",
             {DownloadMagicShape{{0, "ID3"}}, DownloadMagicShape{{0, QByteArray("\xFF\xFB", 2)}},
              DownloadMagicShape{{0, QByteArray("\xFF\xF3", 2)}},
              DownloadMagicShape{{0, QByteArray("\xFF\xF2", 2)}}});
    for (const char* ext : {"docx", "xlsx", "pptx"}) t.insert(ext, zip);
    return t;
  }();
  return table;
}

// At most the first 16 bytes of the open stage file.
QByteArray downloadReadFileHeader(int fd) {
  char header[16];
  const ssize_t n = ::pread(fd, header, sizeof header, 0);
  return n > 0 ? QByteArray(header, n) : QByteArray();
}

// Whether `folder` (an open descriptor) is still the folder that `path` names beneath `root`,
// reached without a link: a folder moved away or swapped for a link during the transfer is not.
bool downloadSameFolder(int folder, const QString& root, const QString& path) {
  const BeneathFile::Handle now = BeneathFile::open(root, path, O_PATH | O_DIRECTORY);
  struct stat held {};
  struct stat named {};
  return now.isOpen() && ::fstat(folder, &held) == 0 && ::fstat(now.fd(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void downloadLog(const QString& message) {
  AppLogger::shared().log(QStringLiteral("NativeAPI"), message);
}

// What one transfer came to.
struct DownloadTransfer {
  std::optional<int> httpStatus;
  qint64 bytes = 0;
  bool staged = false;
  bool timedOut = false;
  std::optional<qint64> tooLargeBytes;
  std::optional<QString> errorMessage;
};

QString downloadRefusedAddressText(const QString& host, const QString& address) {
  return QStringLiteral("拒绝下载：") + host + QStringLiteral(" 解析到本机、链路本地或内网地址（") +
         address + QStringLiteral("），file_download 只访问公网地址");
}

// Resolves `host` and picks the address to connect to; a refusal when any address it resolves
// to is not allowed (a name that answers with an inside address is not fetched at all).
std::variant<QString, QString> downloadPickAddress(const ActionCall& call, const QString& host) {
  QList<QHostAddress> addresses;
  QHostAddress literal;
  if (literal.setAddress(host)) {
    addresses = {literal};
  } else {
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
      return std::variant<QString, QString>(std::in_place_index<1>,
                                            QStringLiteral("无法解析主机 ") + host);
    addresses = info.addresses();
  }
  const auto allowed =
      call.downloadAddressAllowed
          ? call.downloadAddressAllowed
          : std::function<bool(const QHostAddress&)>(FileDownloadActions::isPublicAddress);
  for (const QHostAddress& address : addresses) {
    if (!allowed(address))
      return std::variant<QString, QString>(std::in_place_index<1>,
                                            downloadRefusedAddressText(host, address.toString()));
  }
  return std::variant<QString, QString>(std::in_place_index<0>, addresses.first().toString());
}

// Fetches `start` (following checked redirects) into the open stage file, never beyond the cap or
// the time. Each hop starts the file again; it is never opened again by its name.
DownloadTransfer downloadTransfer(const ActionCall& call, const QUrl& start, int stage) {
  DownloadTransfer result;
  QElapsedTimer clock;
  clock.start();
  QUrl url = start;
  for (int hop = 0; hop <= kDownloadMaxRedirects; ++hop) {
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
      result.errorMessage = QStringLiteral("重定向到了非 http/https 地址");
      return result;
    }
    const auto picked = downloadPickAddress(call, url.host());
    if (picked.index() == 1) {
      result.errorMessage = std::get<1>(picked);
      return result;
    }
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    const std::string host = url.host().toStdString();
    QString hostPart = url.host(QUrl::FullyEncoded);
    if (hostPart.contains(QLatin1Char(':')))
      hostPart = QLatin1Char('[') + hostPart + QLatin1Char(']');
    httplib::Client client(
        (scheme + QStringLiteral("://") + hostPart + QLatin1Char(':') + QString::number(port))
            .toStdString());
    client.set_hostname_addr_map({{host, std::get<0>(picked).toStdString()}});
    client.set_follow_location(false);
    client.set_connection_timeout(kDownloadIdleSeconds, 0);
    client.set_read_timeout(kDownloadIdleSeconds, 0);
    client.set_write_timeout(kDownloadIdleSeconds, 0);
    client.set_keep_alive(false);
    QString target = url.path(QUrl::FullyEncoded);
    if (target.isEmpty()) target = QStringLiteral("/");
    if (url.hasQuery()) target += QLatin1Char('?') + url.query(QUrl::FullyEncoded);

    if (::ftruncate(stage, 0) != 0 || ::lseek(stage, 0, SEEK_SET) != 0) {
      result.errorMessage = QStringLiteral("临时文件落盘失败：") + BeneathFile::describe(errno);
      return result;
    }
    std::optional<QString> location;
    bool success = false;
    const httplib::Result response = client.Get(
        target.toStdString(), httplib::Headers{},
        [&](const httplib::Response& head) {
          result.httpStatus = head.status;
          if (head.status >= 300 && head.status < 400 && head.has_header("Location")) {
            location = QString::fromStdString(head.get_header_value("Location"));
            return false;
          }
          if (head.status < 200 || head.status > 299) return false;
          success = true;
          if (head.has_header("Content-Length")) {
            const qint64 announced =
                QByteArray::fromStdString(head.get_header_value("Content-Length")).toLongLong();
            if (announced > kDownloadCapBytes) {
              result.tooLargeBytes = announced;
              return false;
            }
          }
          return true;
        },
        [&](const char* data, size_t length) {
          result.bytes += static_cast<qint64>(length);
          if (result.bytes > kDownloadCapBytes) {
            result.tooLargeBytes = result.bytes;
            return false;
          }
          if (clock.elapsed() > kDownloadTransferSeconds * 1000) {
            result.timedOut = true;
            return false;
          }
          return BeneathFile::writeAll(
                     stage, QByteArray::fromRawData(data, static_cast<qsizetype>(length))) == 0;
        });
    if (location) {
      url = url.resolved(QUrl(*location));
      result.httpStatus.reset();
      continue;
    }
    if (result.timedOut || result.tooLargeBytes) return result;
    if (result.httpStatus && (*result.httpStatus < 200 || *result.httpStatus > 299)) return result;
    if (!response || !success) {
      if (clock.elapsed() > kDownloadTransferSeconds * 1000 ||
          response.error() == httplib::Error::Read) {
        // A stalled read ends by the idle limit; past the whole limit it is the time-out.
        if (clock.elapsed() > kDownloadTransferSeconds * 1000) {
          result.timedOut = true;
          return result;
        }
      }
      result.errorMessage = QString::fromStdString(httplib::to_string(response.error()));
      return result;
    }
    result.staged = true;
    return result;
  }
  result.errorMessage = QStringLiteral("重定向次数过多");
  return result;
}

}  // namespace

bool FileDownloadActions::isPublicAddress(const QHostAddress& given) {
  QHostAddress address = given;
  bool mapped = false;
  const quint32 v4 = address.toIPv4Address(&mapped);
  if (mapped) address = QHostAddress(v4);
  if (address.isNull() || address.isLoopback() || address.isLinkLocal() || address.isMulticast() ||
      address.isBroadcast() || address.isUniqueLocalUnicast() || address.isSiteLocal())
    return false;
  static const char* const blocked[] = {
      "0.0.0.0/8",     "10.0.0.0/8",   "100.64.0.0/10",  "127.0.0.0/8",   "169.254.0.0/16",
      "172.16.0.0/12", "192.0.0.0/24", "192.168.0.0/16", "198.18.0.0/15", "224.0.0.0/4",
      "240.0.0.0/4",   "::/128",       "::1/128",        "fc00::/7",      "fe80::/10",
      "ff00::/8",      "64:ff9b::/96",
  };
  for (const char* subnet : blocked) {
    if (address.isInSubnet(QHostAddress::parseSubnet(QLatin1String(subnet)))) return false;
  }
  return true;
}

std::optional<QString> FileDownloadActions::refuseUnsafeExtension(const QString& name) {
  const QString extension = QFileInfo(name).suffix().toLower();
  if (extension.isEmpty())
    return QStringLiteral("拒绝写入无扩展名的文件：") + name +
           QStringLiteral("（file_download 只落地已知的产物类型）");
  if (downloadBlockedExtensions().contains(extension))
    return QStringLiteral("拒绝写入可执行/可安装类型 .") + extension + QStringLiteral("：") + name +
           QStringLiteral("（这是安全不变量，不可配置）");
  if (!downloadLandableExtensions().contains(extension))
    return QStringLiteral("扩展名 .") + extension + QStringLiteral(" 不在允许落地的产物类型内：") +
           name;
  return std::nullopt;
}

std::optional<QString> FileDownloadActions::checkDownloadType(const QString& extension,
                                                              const QByteArray& header) {
  const auto shapes = downloadMagicSignatures().constFind(extension);
  if (shapes != downloadMagicSignatures().constEnd()) {
    for (const DownloadMagicShape& shape : *shapes)
      if (downloadMatches(shape, header)) return std::nullopt;
    QStringList hex;
    for (const char byte : header.left(8))
      hex.append(QStringLiteral("%1")
                     .arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0'))
                     .toUpper());
    return QStringLiteral("内容与扩展名不符：.") + extension +
           QStringLiteral(" 的文件头应是该类型的签名，实际是 [") + hex.join(QLatin1Char(' ')) +
           QStringLiteral("]——上游多半回了一段错误页而不是产物（HTTP 状态码可能仍是 200）");
  }
  if (downloadSignatureExemptExtensions().contains(extension)) return std::nullopt;
  return QStringLiteral("扩展名 .") + extension +
         QStringLiteral(
             " 既没有登记文件头签名、也不在显式免检名单里，拒绝落地"
             "（往白名单加类型时必须同时决定它的校验方式）");
}

QByteArray FileDownloadActions::fileDownload(const ActionCall& call) {
  const QString urlText =
      JsonRead::string(call.arguments, QStringLiteral("url")).value_or(QString()).trimmed();
  if (urlText.isEmpty()) return ActionReply::error(QStringLiteral("missing url"));
  const QString pathText =
      JsonRead::string(call.arguments, QStringLiteral("path")).value_or(QString()).trimmed();
  if (pathText.isEmpty()) return ActionReply::error(QStringLiteral("missing path"));
  if (JsonRead::boolean(call.arguments, QStringLiteral("overwrite")).value_or(false))
    return ActionReply::error(QStringLiteral(
        "file_download 不支持 overwrite=true：本 action 永不覆盖已有文件，请换一个不存在的 path"));
  const QUrl url(urlText, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      url.host().isEmpty())
    return ActionReply::error(
        QStringLiteral("url 必须是 http/https 直链（拒绝 file://、data: 等）：") +
        urlText.left(60));
  const ScopedPath::Bound bound = ProjectMemoryGuard::guard(call.owner, call.resolve(pathText));
  if (!bound.ok()) return ActionReply::error(bound.refusal);
  const QString dest = bound.path;
  const QString name = dest.section(QLatin1Char('/'), -1);
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    return ActionReply::error(QStringLiteral("path 必须含文件名：") + pathText);
  if (const std::optional<QString> refusal = refuseUnsafeExtension(name))
    return ActionReply::error(*refusal);
  const QString extension = QFileInfo(name).suffix().toLower();
  const QString parent = dest.left(dest.lastIndexOf(QLatin1Char('/')));
  const QString parentShown = parent.isEmpty() ? QStringLiteral("/") : parent;
  // The folder is held from here on: the stage is made, written and landed through this
  // descriptor, so a folder swapped for a link meanwhile never leads the file elsewhere.
  const BeneathFile::Handle folder =
      BeneathFile::open(bound.root, parentShown, O_PATH | O_DIRECTORY);
  if (!folder.isOpen())
    return ActionReply::error(QStringLiteral("父目录不存在或不是目录：") + parentShown +
                              QStringLiteral("（file_download 不会自动创建目录，请先用 dir_create "
                                             "建好，或换一个已存在的目录）"));
  const QByteArray nameBytes = QFile::encodeName(name);
  struct stat existing {};
  if (::fstatat(folder.fd(), nameBytes.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
    return ActionReply::error(QStringLiteral("目标已存在，拒绝覆盖：") + dest +
                              QStringLiteral("（file_download 永不覆盖，换一个文件名重试）"));

  const QByteArray stageName =
      QByteArrayLiteral(".velto-download-") +
      QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1() +
      QByteArrayLiteral(".part");
  const BeneathFile::Handle stage(
      ::openat(folder.fd(), stageName.constData(),
               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666),
      errno);
  if (!stage.isOpen())
    return ActionReply::error(QStringLiteral("下载失败：临时文件落盘失败：") +
                              BeneathFile::describe(stage.error()) + QStringLiteral("（") +
                              parentShown + QStringLiteral("）"));
  const QString url60 = urlText.left(60);
  const QString url80 = urlText.left(80);
  const auto finish = [&](const QByteArray& reply) {
    ::unlinkat(folder.fd(), stageName.constData(), 0);
    return reply;
  };
  const DownloadTransfer got = downloadTransfer(call, url, stage.fd());
  if (got.timedOut) {
    downloadLog(QStringLiteral("file_download 超时 file=") + LoggedText::path(name) +
                QStringLiteral(" url=") + url60 + QStringLiteral(" got=") +
                QString::number(got.bytes) + QStringLiteral(" outcome=timeout"));
    return finish(ActionReply::error(
        QStringLiteral("file_download 下载超时（%1秒内未完成，已收到 %2 字节）：")
            .arg(kDownloadTransferSeconds)
            .arg(got.bytes) +
        url80));
  }
  if (got.tooLargeBytes) {
    downloadLog(QStringLiteral("file_download 超限 file=") + LoggedText::path(name) +
                QStringLiteral(" size=") + QString::number(*got.tooLargeBytes) +
                QStringLiteral(" outcome=too_large"));
    return finish(ActionReply::error(QStringLiteral("远端文件超过 64MB 上限（") +
                                     QString::number(*got.tooLargeBytes) +
                                     QStringLiteral(" 字节），已中止：") + url80));
  }
  if (got.httpStatus && (*got.httpStatus < 200 || *got.httpStatus > 299)) {
    const QString status = QString::number(*got.httpStatus);
    downloadLog(QStringLiteral("file_download HTTP ") + status + QStringLiteral(" file=") +
                LoggedText::path(name) + QStringLiteral(" outcome=http_error"));
    return finish(ActionReply::error(QStringLiteral("下载失败：远端返回 HTTP ") + status +
                                     QStringLiteral("（签名直链可能已过期）：") + url80));
  }
  if (got.errorMessage) {
    downloadLog(QStringLiteral("file_download 下载失败 file=") + LoggedText::path(name) +
                QStringLiteral(" outcome=net_error err=") + *got.errorMessage);
    return finish(ActionReply::error(QStringLiteral("下载失败：") + *got.errorMessage +
                                     QStringLiteral("：") + url80));
  }
  if (!got.staged) {
    downloadLog(QStringLiteral("file_download 无响应体 file=") + LoggedText::path(name) +
                QStringLiteral(" outcome=no_body"));
    return finish(ActionReply::error(QStringLiteral("下载失败：远端没有返回任何内容：") + url80));
  }
  struct stat staged {};
  const qint64 size = ::fstat(stage.fd(), &staged) == 0 ? qint64(staged.st_size) : 0;
  if (size <= 0) {
    downloadLog(QStringLiteral("file_download 空文件 file=") + LoggedText::path(name) +
                QStringLiteral(" outcome=empty"));
    return finish(ActionReply::error(QStringLiteral("下载失败：远端返回 0 字节：") + url80));
  }
  const QString sizeText = QString::number(size);
  if (size > kDownloadCapBytes) {
    downloadLog(QStringLiteral("file_download 超限 file=") + LoggedText::path(name) +
                QStringLiteral(" size=") + sizeText + QStringLiteral(" outcome=too_large"));
    return finish(ActionReply::error(QStringLiteral("远端文件超过 64MB 上限（") + sizeText +
                                     QStringLiteral(" 字节）：") + url80));
  }
  if (const std::optional<QString> mismatch =
          checkDownloadType(extension, downloadReadFileHeader(stage.fd()))) {
    downloadLog(QStringLiteral("file_download 内容类型不符 file=") + LoggedText::path(name) +
                QStringLiteral(" size=") + sizeText + QStringLiteral(" outcome=magic_mismatch"));
    return finish(ActionReply::error(
        QStringLiteral("拒绝落地：") + *mismatch + QStringLiteral("（已下载 ") + sizeText +
        QStringLiteral(" 字节并丢弃，未写入 ") + dest + QStringLiteral("）")));
  }
  const QString existed = QStringLiteral("目标在下载期间被创建出来了（拒绝覆盖）");
  const QString moved = QStringLiteral("目标文件夹在下载期间被移走或换成了链接（拒绝落地）");
  std::optional<QString> landError;
  if (!downloadSameFolder(folder.fd(), bound.root, parentShown)) {
    landError = moved;
  } else if (::linkat(folder.fd(), stageName.constData(), folder.fd(), nameBytes.constData(), 0) !=
             0) {
    const int error = errno;
    if (error == EEXIST) {
      landError = existed;
    } else if (error == EPERM || error == EXDEV || error == ENOTSUP || error == EOPNOTSUPP) {
      // No hard links here: a rename that never replaces, in the same held folder.
      if (::renameat2(folder.fd(), stageName.constData(), folder.fd(), nameBytes.constData(),
                      RENAME_NOREPLACE) != 0)
        landError = errno == EEXIST ? existed : BeneathFile::describe(errno);
    } else {
      landError = QString::fromLocal8Bit(std::strerror(error));
    }
  }
  // Moved in the last moment: what landed is taken back, if it is still this download's file.
  if (!landError && !downloadSameFolder(folder.fd(), bound.root, parentShown)) {
    struct stat landedAs {};
    if (::fstatat(folder.fd(), nameBytes.constData(), &landedAs, AT_SYMLINK_NOFOLLOW) == 0 &&
        landedAs.st_dev == staged.st_dev && landedAs.st_ino == staged.st_ino)
      ::unlinkat(folder.fd(), nameBytes.constData(), 0);
    landError = moved;
  }
  if (landError) {
    downloadLog(QStringLiteral("file_download 落地失败 file=") + LoggedText::path(name) +
                QStringLiteral(" size=") + sizeText + QStringLiteral(" outcome=land_failed err=") +
                *landError);
    return finish(ActionReply::error(QStringLiteral("已下载 ") + sizeText +
                                     QStringLiteral(" 字节，但落地失败：") + *landError +
                                     QStringLiteral("（") + dest + QStringLiteral("）")));
  }
  struct stat landedFile {};
  const qint64 landed = ::fstat(stage.fd(), &landedFile) == 0 ? qint64(landedFile.st_size) : size;
  downloadLog(QStringLiteral("file_download ok file=") + LoggedText::path(name) +
              QStringLiteral(" size=") + QString::number(landed) + QStringLiteral(" dir=") +
              LoggedText::path(parentShown) + QStringLiteral(" outcome=ok"));
  return finish(
      ActionReply::ok({{QStringLiteral("path"), dest}, {QStringLiteral("size"), landed}}));
}
