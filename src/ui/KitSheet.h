#pragma once

#include <QDialog>
#include <QStringList>

class KitButton;
class QVBoxLayout;
struct Theme;

// The kit's sheet: a window-modal dialog on the theme's background (following theme changes), a
// column of a title, a body (scrolling when it grows tall) and a row of buttons at the bottom
// right. The sheet keeps its width and follows its content's height unless it is given one. A sheet
// of bands (a header, a body and a footer of their own, edge to edge) takes no padding or spacing
// and fills the column.
class KitSheet : public QDialog {
  Q_OBJECT

 public:
  struct Frame {
    int width = 460;
    // A fixed height; 0 follows the content.
    int height = 0;
    // The width and height are the least the user may resize the sheet to.
    bool resizable = false;
    int padding = 22;
    int spacing = 18;
    // Holds the column at the full inner width even while the content is narrower.
    bool holdsWidth = true;
  };

  // An empty `windowTitle` leaves the window's title to the platform.
  KitSheet(const QString& windowTitle, Frame frame, QWidget* parent = nullptr);

  QVBoxLayout* column() const { return column_; }
  // A body as tall as its content up to `maxHeight`, scrolling past that; returns its column,
  // whose widget is the parent for what goes in it.
  QVBoxLayout* addScrollingBody(int maxHeight = 520);
  // The title in the sheet's title font over lines of secondary text in `theme`'s colours,
  // into `into`.
  void addHeader(QVBoxLayout* into, QWidget* parent, const Theme& theme, const QString& title,
                 const QStringList& lines = {});
  // The row of buttons: `cancel` (closing the sheet as rejected) when given, then the main
  // button, which is returned for its owner to connect.
  KitButton* addButtons(const QString& main, const QString& cancel = {});

 private:
  Frame frame_;
  QVBoxLayout* column_;
};
