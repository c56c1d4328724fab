#pragma once

#include <QImage>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class QNetworkAccessManager;
class SpinnerView;
class ThumbnailCache;

// The thumbnail of one history picture: from the memory cache, else the cache file, else the
// network, with a spinner while nothing is there and a placeholder when loading failed. The
// first load starts when the view is first painted, so cells scrolled out of sight load
// nothing. Main thread.
class HistoryPickerThumb : public QWidget {
  Q_OBJECT

 public:
  enum class Phase { empty, success, failure };

  static constexpr qreal spinnerSize = 14;  // 70 % of the usual 20
  static constexpr int placeholderIconSize = 28;
  static constexpr int downloadTimeoutMSecs = 60'000;

  HistoryPickerThumb(ThumbnailCache& cache, QNetworkAccessManager& session,
                     QWidget* parent = nullptr);

  std::optional<QUrl> url() const { return url_; }
  // Loads again when the address changed and the view was already shown.
  void setUrl(const std::optional<QUrl>& url);
  Phase phase() const { return phase_; }
  QImage image() const { return image_; }
  // Why the last load failed.
  QString failureReason() const { return failureReason_; }
  // Rounds the view's corners (0: square), drawn anti-aliased.
  void setCornerRadius(qreal radius);

  // Loads the picture of `url` into the phase. Only http(s) addresses go to the network; a
  // reply for an address the view no longer shows is dropped.
  void load();

 Q_SIGNALS:
  void phaseChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setPhase(Phase phase, const QImage& image = {}, const QString& failureReason = {});

  ThumbnailCache& cache_;
  QNetworkAccessManager& session_;
  SpinnerView* spinner_;
  std::optional<QUrl> url_;
  Phase phase_ = Phase::empty;
  QImage image_;
  QString failureReason_;
  qreal cornerRadius_ = 0;
  bool loadStarted_ = false;
  quint64 generation_ = 0;
};
