#pragma once

#include <QWidget>

#include <memory>
#include <optional>

class H5PanelController;
class H5PanelCoordinator;
struct H5PanelEnvironment;
class QLabel;
class QToolButton;
class QVBoxLayout;
class ThemeManager;
class WebView;

// The H5 page beside the chat: a toolbar (back, the title, home, reload, close) over the page,
// or "无效的页面地址" for an address that does not parse. It owns its web view.
class H5PreviewPanelView : public QWidget {
  Q_OBJECT

 public:
  H5PreviewPanelView(const QString& url, const QString& title,
                     const std::optional<QString>& kzqToken, const H5PanelEnvironment& env,
                     ThemeManager& theme, QWidget* parent = nullptr);
  ~H5PreviewPanelView() override;

  // Takes another page, title or token; the page loads again only when its address or token
  // changed.
  void setPage(const QString& url, const QString& title, const std::optional<QString>& kzqToken);

  H5PanelController& controller() const { return *ctrl_; }
  WebView* webView() const;
  QToolButton* backButton() const { return back_; }
  QToolButton* homeButton() const { return home_; }
  QToolButton* reloadButton() const { return reload_; }
  QToolButton* closeButton() const { return close_; }

  // The content for an address that does not parse; the side panel's tab body shows it too.
  static QWidget* invalidAddressView(ThemeManager& theme, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void buildContent();
  void applyTheme();
  void closeFromToolbar();
  void contentOnScreen();

  QString url_;
  QString title_;
  std::optional<QString> kzqToken_;
  const H5PanelEnvironment& env_;
  ThemeManager& theme_;
  std::unique_ptr<H5PanelController> ctrl_;
  std::unique_ptr<H5PanelCoordinator> coordinator_;
  WebView* webView_ = nullptr;
  QWidget* toolbar_;
  QWidget* divider_;
  QWidget* content_ = nullptr;
  QVBoxLayout* column_;
  QToolButton* back_;
  QLabel* pageIcon_;
  QLabel* titleLabel_;
  QToolButton* home_;
  QToolButton* reload_;
  QToolButton* close_;
};
