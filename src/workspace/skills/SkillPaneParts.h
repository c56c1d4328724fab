#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QScrollArea;

// Pieces the creator, the editor, the custom tab and the form share. They take no theme manager
// (their hosts hand them none): colours come from SkillViewColors at each paint or build.
namespace SkillPaneParts {

// The desktop's text styles, in the app font.
QFont bodyFont(QFont::Weight weight = QFont::Normal);
QFont captionFont();
QFont caption2Font();
QFont title3Font(QFont::Weight weight = QFont::DemiBold);
// The fixed-width face at `size`, for file names, tool names and file text.
QFont monospacedFont(qreal size, QFont::Weight weight = QFont::Normal);

// The text colours of the panes; labels and symbols keep theirs across theme changes (retint).
enum class PaneTone { primary, secondary, faint, accent, red, green, onAccent };
QColor toneColor(PaneTone tone);

QLabel* label(const QString& text, const QFont& font, PaneTone tone);
// A 1-pixel line across its column in the divider colour.
QWidget* divider();
// A symbol of `Icons` at `size`, as a label.
QLabel* symbol(const QString& name, PaneTone tone, int size);
// Gives the labels and symbols below `root` the colours of their tones in the current theme;
// the panes call it when the application's palette changes.
void retint(QWidget* root);

// A frameless area that scrolls its content vertically only.
QScrollArea* verticalScrollArea();

// A pane's header row: a 44-point tile with `symbol`, the title over a caption, and room after
// them for the pane's own buttons. `titleLabel` receives the title's label when given.
QHBoxLayout* paneHeader(const QString& symbol, int symbolSize, int verticalInset,
                        const QString& title, const QString& caption,
                        QLabel** titleLabel = nullptr);

// A rounded rectangle behind its children, in colours asked for at each paint (so it follows
// the theme), with an optional outline; clickable when given an action.
class RoundedBox : public QWidget {
 public:
  using Color = std::function<QColor()>;
  RoundedBox(Color fill, qreal radius, Color stroke = {}, QWidget* parent = nullptr);
  void setOnClick(std::function<void()> onClick);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Color fill_;
  Color stroke_;
  qreal radius_;
  std::function<void()> onClick_;
};

// A rounded square tile in the faint tile fill with a symbol centred on it.
class IconTile : public RoundedBox {
 public:
  IconTile(QString symbol, int side, qreal radius, int symbolSize, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  int symbolSize_;
};

// A card over `parent`'s window with a title, an optional message and one button; `done` runs
// when it is closed (by its button or Escape).
void alert(QWidget* parent, const QString& title, const QString& message, const QString& button,
           std::function<void()> done = {});

}  // namespace SkillPaneParts
