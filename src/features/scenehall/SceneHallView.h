#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class KitButton;
class KitSymbolButton;
class KitTextField;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVariantAnimation;
class QVBoxLayout;
class SceneCard;
class SceneChipsBar;
class SceneDetailCard;
class SceneHallModel;
class SceneIconLoader;
class SceneSkillUse;
class SpinnerView;
struct SceneHallItem;

// The scene hall: a full-page centre of the main window in which the user browses the tenant's
// skills by category, searches them, opens a skill's detail card and brings a skill into a chat
// or into the design centre. A view over the shared model: leaving it keeps the listing, the
// selection, the search and the per-category cache.
class SceneHallView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int minColumnWidth = 248;
  static constexpr int maxColumnWidth = 360;
  static constexpr int gridSpacing = 14;

  SceneHallView(SceneHallModel& model, SceneSkillUse& use, SceneIconLoader* icons,
                QWidget* parent = nullptr);

  // How wide a column is in a grid `width` wide: as many as fit at the least width, 14 apart,
  // each at most the greatest width.
  static int columnWidth(int width);

  QList<SceneCard*> cards() const { return cards_; }
  SceneChipsBar* chipsBar() const { return chips_; }
  KitTextField* searchField() const { return search_; }
  KitSymbolButton* refreshButton() const { return refresh_; }
  SceneDetailCard* detailCard() const { return detail_; }
  QWidget* detailOverlay() const { return overlay_; }
  // The main window's controls lie over the header's corner on the side given a non-zero room:
  // the title row ends before it.
  Q_INVOKABLE void setWindowControlsInset(int leading, int trailing);
  // The texts the page shows now (section titles, captions, the empty state), for tests.
  QStringList shownTexts() const;
  // The listing's present opacity: below 1 while a new search's listing eases in.
  qreal listingOpacity() const;
  static constexpr int listingFadeMSecs = 180;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* makeHeader();
  QWidget* makeEmptyState();
  void modelChanged();
  void rebuildChips();
  void rebuildListing();
  void easeListingIn();
  void appendCards();
  void addCard(const SceneHallItem& item, QWidget* grid);
  void sizeCards();
  void showDetail();
  void checkPaging();
  QWidget* makeSection(const QString& title, const QString& caption, QList<int> itemIndexes,
                       bool paging);

  SceneHallModel& model_;
  SceneSkillUse& use_;
  SceneIconLoader* icons_;
  QHBoxLayout* titleRow_ = nullptr;
  KitTextField* search_ = nullptr;
  KitSymbolButton* refresh_ = nullptr;
  SpinnerView* refreshSpinner_ = nullptr;
  SceneChipsBar* chips_ = nullptr;
  QStackedWidget* content_ = nullptr;
  QScrollArea* listingScroll_ = nullptr;
  QWidget* listing_ = nullptr;
  QVBoxLayout* listingLayout_ = nullptr;
  QWidget* moreSpinner_ = nullptr;
  QLabel* emptySymbol_ = nullptr;
  QLabel* emptyText_ = nullptr;
  KitButton* retry_ = nullptr;
  QWidget* overlay_ = nullptr;
  SceneDetailCard* detail_ = nullptr;
  QList<SceneCard*> cards_;
  QList<QWidget*> grids_;
  QList<QLabel*> captions_;
  QWidget* pagingGrid_ = nullptr;
  // What the listing shows, so that a change of flags alone rebuilds nothing.
  QStringList shownIds_;
  QString shownShape_;
  QString shownChips_;
  // The search the listing was last built for, and the ease-in of a listing of a new search.
  QString listedSearch_;
  QGraphicsOpacityEffect* listingFade_ = nullptr;
  QVariantAnimation* listingEase_ = nullptr;
  int shownGeneration_ = 0;
};
