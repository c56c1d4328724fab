#pragma once

#include "state/BubbleColor.h"
#include "ui/OssDownloadFormat.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

class QImage;
class QNetworkAccessManager;

// Turns an image the app shows into the bytes of a file in the format the user chose, and
// tells the user in Chinese why when that fails. Stateless; nothing is kept between calls.
class ImageExportCodec {
 public:
  struct Failure {
    enum class Kind {
      network,
      http,
      notAnImage,
      encoderUnavailable,
      encodeFailed,
      writeFailed,
      badURL,
      emptyBody,
      decodeFailed
    };
    Kind kind = Kind::badURL;
    // network: the transport's reason; notAnImage: the declared media type, lower-cased, or
    // empty; writeFailed: the file system's reason.
    QString text;
    // http: the HTTP status.
    int status = 0;
    // encoderUnavailable and encodeFailed: the format asked for.
    OssDownloadFormat format = OssDownloadFormat::png;

    static Failure network(const QString& reason) { return make(Kind::network, reason); }
    static Failure http(int status) { return make(Kind::http, {}, status); }
    static Failure notAnImage(const QString& declared) { return make(Kind::notAnImage, declared); }
    static Failure encoderUnavailable(OssDownloadFormat format) {
      return make(Kind::encoderUnavailable, {}, 0, format);
    }
    static Failure encodeFailed(OssDownloadFormat format) {
      return make(Kind::encodeFailed, {}, 0, format);
    }
    static Failure writeFailed(const QString& reason) { return make(Kind::writeFailed, reason); }
    static Failure badURL() { return make(Kind::badURL); }
    static Failure emptyBody() { return make(Kind::emptyBody); }
    static Failure decodeFailed() { return make(Kind::decodeFailed); }
    static Failure make(Kind kind, const QString& text = {}, int status = 0,
                        OssDownloadFormat format = OssDownloadFormat::png) {
      Failure failure;
      failure.kind = kind;
      failure.text = text;
      failure.status = status;
      failure.format = format;
      return failure;
    }

    bool operator==(const Failure&) const = default;
  };

  using BytesResult = std::variant<QByteArray, Failure>;
  using DownloadCompletion = std::function<void(const BytesResult&)>;

  static constexpr int downloadTimeoutMSecs = 60'000;
  static constexpr int lossyQuality = 95;
  static constexpr int failureBubbleSeconds = 5;

  // Shows a message to the user as a toast bubble of `color` for `seconds`; the app's start-up
  // sets it to the app state's bubble. Without one, a failure is only logged.
  using BubblePresenter =
      std::function<void(const QString& message, BubbleColor color, int seconds)>;
  static inline BubblePresenter bubblePresenter;

  // The address without the object store's "x-oss-process" directives (which would fetch a
  // resized or watermarked variant instead of the stored image); none unless http(s).
  static std::optional<QString> stripProcessingQuery(const QString& address);
  // GETs the stored image (60 s) and completes on the session's thread with its bytes, or at
  // once with badURL when the address is not http(s), sending nothing.
  static void downloadAsync(const QString& address, QNetworkAccessManager& session,
                            DownloadCompletion completion);
  // The format the bytes already have; none for GIF and for bytes of no known kind.
  static std::optional<OssDownloadFormat> formatForMIME(const QByteArray& bytes);
  // The image in `format`: the bytes unchanged when they already are in it, else the first
  // frame decoded and re-encoded (JPEG on white, JPEG and WebP at quality 0.95).
  static BytesResult encode(const QByteArray& bytes, OssDownloadFormat format);
  // The same with the image writer names that count as writable.
  static BytesResult encode(const QByteArray& bytes, OssDownloadFormat format,
                            const QList<QByteArray>& writableFormats);
  // The picture drawn onto opaque white, without an alpha channel; none for a null image.
  static std::optional<QImage> flattenOnWhite(const QImage& image);
  static QString failureDescription(const Failure& failure);
  // Shows "图片没保存：<description>" as an error bubble for 5 s and logs a warning naming the
  // address without its query. Main thread.
  static void reportFailure(const Failure& failure, const QString& address);
  static void reportFailure(const QString& description, const QString& address);
};
