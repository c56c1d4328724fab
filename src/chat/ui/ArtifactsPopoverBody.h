#pragma once

#include "chat/sessions/ArtifactItem.h"
#include "chat/ui/ArtifactRow.h"

#include <QWidget>

#include <functional>

class KitSymbolButton;
class ArtifactCountBadge;
class ArtifactScrollIndicator;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SpinnerView;
class ThemeManager;

// The outputs card: the header ("产出", the count, and a spinner while loading or else the
// close button), then the rows, or the empty state. Up to five rows stand as they are; more
// scroll, five rows and a peek of the sixth high, with a fade along the bottom that thins out
// over the last rows and is gone at the end of the list. Drawn on the theme's surface with a
// sheen and a rim.
class ArtifactsPopoverBody : public QWidget {
  Q_OBJECT

 public:
  static constexpr int popWidth = 268;
  static constexpr int visibleRowCap = 5;
  static constexpr int peekHeight = 14;
  static constexpr int fadeHeight = 22;
  // The row height before the rows were measured.
  static constexpr int initialRowHeight = 44;
  static constexpr int cornerRadius = 16;

  ArtifactsPopoverBody(ThemeManager& theme, ArtifactRow::OpenURL openURL, ArtifactRow::Now now,
                       QWidget* parent = nullptr);

  void setItems(const ArtifactItems& items);
  void setLoading(bool loading);
  // Without a close action the card has no close button.
  void setOnClose(std::function<void()> onClose);

  // The fade's opacity for `count` rows of `rowHeight` scrolled to `scrollOffset` (0 at the
  // top, negative as the content moves up): what lies below the visible part, over the fade's
  // height, within 0 and 1.
  static qreal fadeOpacity(int count, qreal rowHeight, qreal scrollOffset);

  QList<ArtifactRow*> rows() const { return rows_; }
  // The scroll area of a list of more than five rows; none otherwise.
  QScrollArea* scrollArea() const { return scrollArea_; }
  qreal rowHeight() const { return rowHeight_; }
  qreal currentFadeOpacity() const;
  ArtifactCountBadge* countBadge() const { return badge_; }
  bool showsSpinner() const;
  bool showsCloseButton() const;
  // The texts of the empty state; empty while rows are shown.
  QStringList emptyStateTexts() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuildContent();
  void updateHeader();
  void updateFade();
  void applyTheme();
  QWidget* makeList();
  QWidget* makeEmptyState();

  ThemeManager& theme_;
  ArtifactRow::OpenURL openURL_;
  ArtifactRow::Now now_;
  ArtifactItems items_;
  bool loading_ = false;
  std::function<void()> onClose_;
  qreal rowHeight_ = initialRowHeight;

  QLabel* title_;
  ArtifactCountBadge* badge_;
  SpinnerView* spinner_;
  QWidget* spinnerFrame_;
  KitSymbolButton* closeButton_;
  QWidget* divider_;
  QVBoxLayout* contentLayout_;
  QWidget* content_ = nullptr;
  QList<ArtifactRow*> rows_;
  QScrollArea* scrollArea_ = nullptr;
  QWidget* fade_ = nullptr;
  ArtifactScrollIndicator* indicator_ = nullptr;
  QList<QLabel*> emptyLabels_;
};
