#pragma once

#include <QVariantMap>
#include <QWidget>

#include <optional>

class AppState;
class ComposerModel;
class QAbstractButton;
class QLabel;
class QVBoxLayout;
class ThemeManager;
class WebSocketChatService;

// The bands at the top of the chat column, each with a divider, in this order: the hint that
// the agent may operate the current web page (with try-this suggestions from the page's tools;
// a click puts one into the input), the chat engine's context warning, and the hint that the
// enterprise's Feishu binding is missing. A band whose condition fails takes no space.
class ComposerHintsView : public QWidget {
  Q_OBJECT

 public:
  struct Parts {
    WebSocketChatService& engine;
    AppState& state;
    ComposerModel& composer;
    ThemeManager& theme;
  };

  explicit ComposerHintsView(Parts parts, QWidget* parent = nullptr);

  // The web page the agent may drive: whether it offers a hint, and its configuration.
  void setPageTools(bool hasPageHint, const std::optional<QVariantMap>& pageConfig);

  QWidget* pageBand() const { return pageBand_; }
  QAbstractButton* expandButton() const { return expand_; }
  QWidget* suggestionsBand() const { return suggestionsBand_; }
  QList<QAbstractButton*> suggestionChips() const;
  QWidget* warningBand() const { return warningBand_; }
  QLabel* warningText() const { return warningText_; }
  QAbstractButton* warningClose() const { return warningClose_; }
  QWidget* feishuBand() const { return feishuBand_; }
  QAbstractButton* feishuLink() const { return feishuLink_; }
  QAbstractButton* feishuClose() const { return feishuClose_; }
  bool toolsExpanded() const { return toolsExpanded_; }

 private:
  void refresh();
  void restyle();
  QWidget* band(QVBoxLayout* column, const QString& name);

  Parts parts_;
  bool hasPageHint_ = false;
  std::optional<QVariantMap> pageConfig_;
  // Kept across pages: a band left open shows open again on the next page with suggestions.
  bool toolsExpanded_ = false;
  QStringList shownSuggestions_;
  QWidget* pageBand_ = nullptr;
  QLabel* pageIcon_ = nullptr;
  QLabel* pageText_ = nullptr;
  QAbstractButton* expand_ = nullptr;
  QWidget* suggestionsBand_ = nullptr;
  QVBoxLayout* suggestionsLayout_ = nullptr;
  QWidget* warningBand_ = nullptr;
  QLabel* warningIcon_ = nullptr;
  QLabel* warningText_ = nullptr;
  QAbstractButton* warningClose_ = nullptr;
  QWidget* feishuBand_ = nullptr;
  QLabel* feishuIcon_ = nullptr;
  QAbstractButton* feishuLink_ = nullptr;
  QAbstractButton* feishuClose_ = nullptr;
};
