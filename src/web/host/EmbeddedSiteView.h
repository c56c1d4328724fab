#pragma once

#include <QList>
#include <QWidget>

#include <optional>

class EmbeddedWebHost;
class QLabel;
class QVBoxLayout;

// A site on screen: the host's one web view, and over it the failure text with a retry
// button while the host reports a failure.
class EmbeddedSiteView : public QWidget {
  Q_OBJECT

 public:
  EmbeddedSiteView(EmbeddedWebHost& host, const std::optional<QString>& path,
                   QWidget* parent = nullptr);
  QWidget* failureOverlay() const { return overlay_; }

 Q_SIGNALS:
  // The host's page failed to load while this view shows it.
  void failed(const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Whether the page failed since its last load started (an HTTP error page still commits).
  bool pageFailed_ = false;
  void attach();
  void updateFailure();
  void reportLoadState();

  EmbeddedWebHost& host_;
  std::optional<QString> path_;
  QVBoxLayout* layout_;
  QWidget* overlay_;
  QLabel* failureText_;
  // The load signals of the host's view while this site view holds it.
  QList<QMetaObject::Connection> viewLoads_;
};
