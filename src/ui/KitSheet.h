#pragma once

#include <QDialog>
#include <QSize>
#include <QStringList>

class KitButton;
class QVBoxLayout;
struct Theme;

// The kit's sheet: a (by default window-modal) dialog on the theme's background (following theme
// changes), a column of a title, a body (scrolling when it grows tall) and a row of buttons at the
// bottom right. The sheet keeps its width and follows its content's height unless it is given one.
// A sheet of bands (a header, a body and a footer of their own, edge to edge) takes no padding or
// spacing and fills the column.
class KitSheet : public QDialog {
  Q_OBJECT

 public:
  struct Frame {
    int width = 460;
    // A fixed height; 0 follows the content.
    int height = 0;
    // The user may resize the sheet, to no less than `least`; without `least`, the width and
    // height are the least.
    bool resizable = false;
    // With `resizable`: the least size (the content's own least where it asks for more); the
    // width and height, when given, are then the first size.
    QSize least;
    // The width stays and the user may resize the height, down to the content's least.
    bool resizesInHeight = false;
    int padding = 22;
    int spacing = 18;
    // Holds the column at the full inner width even while the content is narrower.
    bool holdsWidth = true;
    // What the sheet blocks while it shows; QDialog::open() still makes it window-modal.
    Qt::WindowModality modality = Qt::WindowModal;
    // The window's kind and hints in place of a plain dialog's (a sheet, no close button).
    Qt::WindowFlags windowFlags;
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
