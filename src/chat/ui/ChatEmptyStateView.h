#pragma once

#include <QScrollArea>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class AppState;
class ContainerService;
class PanelExperts;
class QFont;
class QGridLayout;
class QVBoxLayout;
class ThemeManager;
class WebSocketChatService;

// The page in place of the message list while the chat in view has nothing to list: a
// greeting for a project, an expert or a plain chat, prompt cards the user can pick, and in a
// plain chat the way to the scene hall. A picked prompt goes to `onTapSuggestion`; the view
// sends nothing itself. It redraws whenever what it reads publishes a change. Main thread.
class ChatEmptyStateView : public QScrollArea {
  Q_OBJECT

 public:
  enum class Mode { plain, project, expert };
  struct Environment {
    AppState& state;
    ContainerService& containers;
    PanelExperts& experts;
    WebSocketChatService& engine;
    ThemeManager& theme;
  };
  struct FolderSuggestion {
    QString symbol;
    QString text;
  };

  ChatEmptyStateView(Environment environment, std::function<void(const QString&)> onTapSuggestion,
                     QWidget* parent = nullptr);

  static const QStringList& builtInPrompts();
  static const QStringList& builtInExpertPrompts();
  static const QList<FolderSuggestion>& folderSuggestionList();
  // The lines a prompt card of `cardWidth` draws `text` in (a card with a symbol tile when
  // `withSymbol`).
  static QStringList promptCardLines(const QString& text, const QFont& font, int cardWidth,
                                     bool withSymbol = false);

  // What the page shows now (derived on every redraw).
  Mode mode() const;
  QString greetingTitle() const;
  QString greetingSubtitle() const;
  // The heading over the cards; empty while the cards are hidden.
  QString heading() const;
  QStringList cardTexts() const;
  bool showsSceneHallLink() const;
  int topGap() const;
  const std::optional<QString>& hoveredSuggestion() const { return hoveredSuggestion_; }
  void setHoveredSuggestion(const std::optional<QString>& text);

  // Rebuilds the page from what it reads.
  void rebuild();

 private:
  std::optional<QString> activeProjectName() const;
  QStringList suggestionList() const;
  bool cardsShown() const;
  QWidget* makeIcon();
  QWidget* makeGreeting();
  QWidget* makeSuggestions();
  QWidget* makeSceneHallLink();
  void scheduleRebuild();

  Environment env_;
  std::function<void(const QString&)> onTapSuggestion_;
  std::optional<QString> hoveredSuggestion_;
  QWidget* column_ = nullptr;
  bool rebuildQueued_ = false;
};
