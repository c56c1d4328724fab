#pragma once

#include <QImage>
#include <QWidget>

class QLabel;
class SpinnerView;

// The 200-point square of the Feishu panel's QR area: the QR code (scaled without smoothing,
// corners of radius 8), the same under a dark veil with a spinner and "登录中…" while the scan
// is confirmed, or a pale placeholder with a grey spinner while the code is fetched.
class FeishuQRCodeView : public QWidget {
  Q_OBJECT

 public:
  enum class Look { code, confirming, fetching };

  static constexpr int side = 200;

  explicit FeishuQRCodeView(Look look, QWidget* parent = nullptr);

  Look look() const { return look_; }
  void setImage(const QImage& image);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Look look_;
  QImage image_;
};
