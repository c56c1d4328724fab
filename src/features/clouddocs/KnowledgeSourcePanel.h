#pragma once

#include "features/clouddocs/KnowledgeRecords.h"

#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class SourceChunkCard;
class ThemeManager;

// The knowledge centre's right-hand column: the passages the newest answer cites, one card per
// passage with its document's title and category, a preview that opens out when it is long,
// and a link that opens the source document outside the app. It only shows what it is given.
class KnowledgeSourcePanel : public QWidget {
  Q_OBJECT

 public:
  // `openURL` hands an address to the system's handler.
  KnowledgeSourcePanel(ThemeManager& theme, std::function<void(const QUrl&)> openURL,
                       QWidget* parent = nullptr);

  void setChunks(const QList<KnowledgeSourceChunk>& chunks);
  const QList<KnowledgeSourceChunk>& chunks() const { return chunks_; }
  // The card of the passage `id`, or none.
  SourceChunkCard* card(const QString& id) const;
  QString countText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyTheme();

  ThemeManager& theme_;
  std::function<void(const QUrl&)> openURL_;
  QList<KnowledgeSourceChunk> chunks_;
  QLabel* headerSymbol_;
  QLabel* title_;
  QLabel* count_;
  QStackedLayout* body_;
  QLabel* emptySymbol_;
  QLabel* emptyText_;
  QWidget* cardColumn_;
  QVBoxLayout* cardLayout_;
  QHash<QString, QPointer<SourceChunkCard>> cards_;
};

// One passage's card. Its link opens only web addresses.
class SourceChunkCard : public QWidget {
  Q_OBJECT

 public:
  SourceChunkCard(const KnowledgeSourceChunk& chunk, ThemeManager& theme,
                  std::function<void(const QUrl&)> openURL, QWidget* parent = nullptr);

  // The address the link opens, or none when the card has no link.
  static std::optional<QUrl> linkOf(const KnowledgeSourceChunk& chunk);
  bool isExpanded() const { return expanded_; }
  void toggleExpanded();
  QAbstractButton* linkButton() const { return link_; }
  QAbstractButton* expandButton() const { return expand_; }
  QString previewShown() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyTheme();

  KnowledgeSourceChunk chunk_;
  ThemeManager& theme_;
  bool expanded_ = false;
  QLabel* symbol_;
  class LineLimitedLabel* title_;
  QLabel* category_;
  class LineLimitedLabel* preview_;
  QAbstractButton* link_ = nullptr;
  QAbstractButton* expand_ = nullptr;
};
