#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QImage;
class QJsonObject;
class QJsonValue;
class QNetworkAccessManager;
class QNetworkRequest;
class QVariant;
class SettingsStore;

// Shrinks large images before the local action server uploads them, and sends a prepared
// upload with a deadline. Stateless.
class UploadImageCompressor {
 public:
  // The compression limits of one request.
  struct Limits {
    // Files of at most this many bytes are left as they are.
    qint64 triggerBytes = 4'194'304;
    // Upper bound of the produced image's longer side; never below minimumMaxEdge.
    qint64 maxEdge = 3072;
    // A first JPEG encoding larger than this is encoded again at retryJpegQuality.
    qint64 targetBytes = 6'291'456;
    double jpegQuality = 0.9;
    double retryJpegQuality = 0.82;
  };

  struct Output {
    QByteArray data;
    // The source name without its extension, followed by ".png" or ".jpg".
    QString fileName;
    // "image/png" or "image/jpeg".
    QString mimeType;
    qint64 width = 0;
    qint64 height = 0;
    // The pixel size the source file declares, before its orientation is applied.
    qint64 originalWidth = 0;
    qint64 originalHeight = 0;
    qint64 originalBytes = 0;
  };

  struct UploadOutcome {
    // The service's object-storage reference; empty when there is none.
    QString ossRef;
    QString errorText;
    bool timedOut = false;
  };

  // What a finished upload request gave: the HTTP status (0 without an HTTP reply), the body,
  // and the transport's reason when the transfer itself failed.
  struct UploadReply {
    int status = 0;
    std::optional<QByteArray> body;
    std::optional<QString> transportError;
  };

  static constexpr qint64 minimumMaxEdge = 1024;
  // How long upload() waits for a cancelled request to finish after its deadline.
  static constexpr int cancelGraceMSecs = 5'000;

  static inline const QString triggerBytesKey = QStringLiteral("uploadImage.triggerBytes");
  static inline const QString maxEdgeKey = QStringLiteral("uploadImage.maxEdge");
  static inline const QString targetBytesKey = QStringLiteral("uploadImage.targetBytes");

  // The settings, overridden by the request's "image_trigger_bytes" and "image_max_edge".
  static Limits limits(const QJsonObject& parameters, const SettingsStore& settings);
  // The request's "timeout_s" as a number, whatever its sign; none when it is no number.
  static std::optional<double> timeoutSeconds(const QJsonObject& parameters);
  // The image shrunk and re-encoded, or none when the source is to be sent as it is (small,
  // of a refused kind, undecodable, or not made smaller by re-encoding).
  static std::optional<Output> compress(const QByteArray& bytes, const QString& fileName,
                                        const Limits& limits);
  // Sends `body` as a POST of `request` on `session`'s thread and blocks the calling thread
  // until the reply is read or `seconds` pass; then cancels and waits at most
  // cancelGraceMSecs more. Must be called off `session`'s thread, whose event loop delivers
  // the reply: there it gives an error at once without sending.
  static UploadOutcome upload(const QNetworkRequest& request, const QByteArray& body,
                              QNetworkAccessManager& session, double seconds);
  // Reads a finished request: a reference counts only on a status of 2xx (or no HTTP reply).
  static UploadOutcome handleUploadResponse(const UploadReply& reply);

  // A whole number above 0 as it is, a finite real above 0 truncated; none otherwise.
  static std::optional<qint64> positiveInt(const QJsonValue& value);
  // The same for a stored setting; the settings file keeps numbers as text, so a text that
  // holds a number counts as that number.
  static std::optional<qint64> positiveInt(const QVariant& value);
  // The image reader's format name: PNG, JPEG, HEIC, HEIF, TIFF, BMP and WebP pass; GIF, SVG
  // and PDF (and everything else) do not.
  static bool isCompressibleType(const QByteArray& format);
  // Whether any pixel has an alpha below 255.
  static bool hasTransparency(const QImage& image);
  // The image as `format` ("png", "jpeg") at the quality (0 to 1) when given.
  static std::optional<QByteArray> encode(const QImage& image, const QByteArray& format,
                                          std::optional<double> quality);
};
