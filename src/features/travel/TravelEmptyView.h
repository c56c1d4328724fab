#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class HoverFade;
class ThemeManager;
class TravelService;

// One ready-made request of the empty travel chat.
struct TravelSuggestion {
  QString icon;
  QString title;
  QString example;
};

// The four requests the empty chat offers, in order.
QList<TravelSuggestion> travelSuggestions();

// A card that sends its example to the travel service when clicked; tinted while hovered.
class TravelSuggestionCard : public QAbstractButton {
  Q_OBJECT

 public:
  TravelSuggestionCard(const TravelSuggestion& suggestion, TravelService& service,
                       ThemeManager& theme, QWidget* parent = nullptr);

  const TravelSuggestion& suggestion() const { return suggestion_; }
  bool isHovered() const;
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TravelSuggestion suggestion_;
  ThemeManager& theme_;
  HoverFade* hover_;
};

// The empty travel chat: a suitcase, the title and subtitle, and the suggestion cards two to a
// row.
class TravelEmptyView : public QWidget {
  Q_OBJECT

 public:
  TravelEmptyView(const QList<TravelSuggestion>& suggestions, TravelService& service,
                  ThemeManager& theme, QWidget* parent = nullptr);
};
