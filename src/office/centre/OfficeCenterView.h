#pragma once

#include "office/centre/CentreKit.h"
#include "office/centre/PPTChatView.h"
#include "office/centre/PPTSessionListView.h"
#include "state/FeatureKey.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class ChromeColumnBackground;
class SwissPPTService;
class SwissPPTWebView;
class FeatureConfigService;
class PPTService;
class PPTSessionStore;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class ServerPPTService;
class ThemeManager;

// One office tool of the centre's list.
struct PPTCapability {
  QString id;
  QString name;
  QString icon;
  QString description;
};

// One row of the tool list: the tool's symbol and name, tinted while selected or hovered.
class PPTCapabilityRow : public CentreHoverButton {
  Q_OBJECT

 public:
  PPTCapabilityRow(const PPTCapability& capability, ThemeManager& theme, QWidget* parent = nullptr);

  const PPTCapability& capability() const { return capability_; }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PPTCapability capability_;
  ThemeManager& theme_;
  bool selected_ = false;
};

// The centre's left column: "办公能力" and the tools the tenant's flags offer, in table order;
// it keeps the chat's selected tool on an offered one.
class PPTCapabilityListView : public QWidget {
  Q_OBJECT

 public:
  PPTCapabilityListView(PPTService& chat, AppState& state, ThemeManager& theme,
                        QWidget* parent = nullptr);

  static const QList<PPTCapability>& capabilities();
  // The flag that governs a tool; none for an id the table does not know.
  static std::optional<FeatureKey> flagFor(const QString& id);
  bool isAvailable(const PPTCapability& capability) const;
  QList<PPTCapability> visibleCapabilities() const;
  void ensureSelection();
  void select(const PPTCapability& capability);

  QList<PPTCapabilityRow*> rows() const { return rows_; }
  bool showsNoneText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  void syncSelection();

  PPTService& chat_;
  AppState& state_;
  ThemeManager& theme_;
  QVBoxLayout* list_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* none_ = nullptr;
  QList<PPTCapabilityRow*> rows_;
  QStringList shownIds_;
};

// The office capabilities centre: the tool list at the left and the selected tool beside it.
// The presentation tool is the chat page, the deck page (the deck generator's one web view,
// borrowed) and the history pane; the expense, travel and blueprint tools come from makers the
// app fills, and a maker left empty shows a notice named after its tool.
class OfficeCenterView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int listWidth = 160;
  static constexpr int narrowChatWidth = 220;
  static constexpr int chatMinWidth = 300;
  // The deck page takes all the room the other panes leave, 560 or more in a window of its
  // usual size; at the window's smallest it gives way down to 270 rather than run past the edge.
  static constexpr int deckMinWidth = 560;
  static constexpr int deckNarrowWidth = 270;
  static constexpr int historyWidth = 200;

  using Maker = std::function<QWidget*()>;
  struct Makers {
    Maker expense;    // "ExpenseChatView" with its pending-invoice list
    Maker travel;     // "TravelChatView"
    Maker blueprint;  // "BlueprintChatView" with its gallery and history
  };
  struct Environment {
    PPTService& chat;
    ServerPPTService& server;
    SwissPPTService& decks;
    // The deck page's one web view; none where the web engine cannot run.
    SwissPPTWebView* deckView;
    PPTSessionStore& store;
    FeatureConfigService& features;
    AppState& state;
    ThemeManager& theme;
    Makers makers;
  };
  enum class Tool { expense, travel, blueprint, presentation };

  explicit OfficeCenterView(Environment env, QWidget* parent = nullptr);

  static Tool toolFor(const QString& capabilityId);
  Tool shownTool() const { return tool_; }
  PPTCapabilityListView* capabilityList() const { return list_; }
  // The shown tool's widget (the presentation tool's row of panes).
  QWidget* toolWidget() const { return toolWidget_; }
  PPTChatView* chatPage() const { return chatPage_; }
  QWidget* deckPane() const { return deckPane_; }
  PPTSessionListView* historyPane() const { return history_; }
  // Whether a pane of the presentation tool is in the layout (not slid out).
  static bool isShown(const QWidget* pane);
  // The window's buttons sit over the centre's top corner (`trailing` or `leading` points of it):
  // the tools start below their strip, since their headers belong to the tools' own views.
  Q_INVOKABLE void setWindowControlsInset(int leading, int trailing);
  static constexpr int windowControlsStrip = 28;

 private:
  void showTool();
  QWidget* buildPresentationTool();
  QWidget* madeOrPlaceholder(const Maker& maker, const QString& viewName, const QString& title);
  void layoutPresentation(int duration);

  Environment env_;
  PPTCapabilityListView* list_ = nullptr;
  QHBoxLayout* toolRoom_ = nullptr;
  QWidget* toolWidget_ = nullptr;
  Tool tool_ = Tool::presentation;
  bool hasTool_ = false;
  QPointer<PPTChatView> chatPage_;
  QPointer<QWidget> chatDivider_;
  QPointer<QWidget> deckPane_;
  QPointer<QWidget> historyDivider_;
  QPointer<PPTSessionListView> history_;
};
