#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QListWidgetItem;
class ThemeManager;
struct Theme;

// The small pieces every skill centre view draws with: labels in a text tone that follows the
// theme, symbol tiles, the centred placeholders and the alerts.
namespace SkillCentreParts {

enum class Tone { primary, secondary, tertiary, faint, onAccent, accent, green };

// A label in `tone`; views call `retone` on their root at every theme change.
QLabel* label(const QString& text, const QFont& font, Tone tone, const ThemeManager& theme,
              QWidget* parent = nullptr);
void retone(QWidget* root, const ThemeManager& theme);
// Keeps `root`'s labels in their tones from now on.
void followTheme(QWidget* root, ThemeManager& theme);

// A rounded tile (or, with a radius of 0 and no fill, a bare symbol) with a symbol centred on it.
class SymbolTile : public QWidget {
 public:
  enum class Fill { none, quaternary };
  SymbolTile(ThemeManager& theme, QString symbol, int side, qreal radius, qreal symbolSize,
             Fill fill, Tone tone = Tone::secondary, QWidget* parent = nullptr);
  QString symbol() const { return symbol_; }
  // A colour of its own in place of the tone's; an invalid colour goes back to the tone.
  void setTint(const QColor& tint);
  QColor tint() const { return tint_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
  QString symbol_;
  qreal radius_;
  qreal symbolSize_;
  Fill fill_;
  Tone tone_;
  QColor tint_;
};

// A centred column filling its space: a symbol of `symbolSize` and the lines under it.
QWidget* placeholder(ThemeManager& theme, const QString& symbol, qreal symbolSize,
                     const QString& text, const QString& hint = {});

// The detail column of the built-in and installed tabs without a selection.
QWidget* skillDetailPlaceholder(ThemeManager& theme);

// A row of a loaded skill: the symbol, the title over one line of subtitle, and an optional
// trailing text.
QWidget* loadedSkillRow(ThemeManager& theme, const QString& symbol, const QString& title,
                        const QString& subtitle, const QString& trailing = {});
// The detail of a loaded skill: the badge, the title over `subtitle`, an optional `action`,
// and the whole description under "功能说明".
QWidget* loadedSkillDetail(ThemeManager& theme, const QString& symbol, const QString& title,
                           const QString& subtitle, const QString& description,
                           QWidget* action = nullptr);

// An inset list of single selection whose rows are widgets; the chosen row is tinted softly.
QListWidget* skillList(ThemeManager& theme, QWidget* parent = nullptr);
// Adds `row` at the end of `list` as an item of the row's own size.
QListWidgetItem* addListRow(QListWidget* list, QWidget* row);

// A hairline across its column in the theme's border colour.
QWidget* divider(ThemeManager& theme);

// A small rounded label: the faint tile fill (a category) or the control colour (a tag).
class TextChip : public QLabel {
 public:
  enum class Fill { quaternary, control };
  TextChip(ThemeManager& theme, const QString& text, Fill fill, qreal radius, QMargins padding,
           QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
  Fill fill_;
  qreal radius_;
};

// A rounded block in the theme's control colour (at `opacity`), behind a card, a row or a badge.
class ControlBlock : public QWidget {
 public:
  ControlBlock(ThemeManager& theme, qreal radius, qreal opacity = 1, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
  qreal radius_;
  qreal opacity_;
};

// The one-button alert ("确定") with a title and a message.
void alert(QWidget* parent, const QString& title, const QString& message);
// After an install that took the place of the user's own skill: where that skill went in the
// Trash, with "打开回收站" (the file manager shows it there) and "知道了".
void tellOwnSkillTrashed(QWidget* parent, const QString& location);
// Asks before a skill's folder is removed; `yes` runs only on the confirm button.
void confirmUninstall(QWidget* parent, const QString& name, std::function<void()> yes);
// Asks before a store install takes the place of a skill the user made; `yes` runs only on the
// confirm button.
void confirmReplaceOwn(QWidget* parent, std::function<void()> yes);

// The text colour of a tone in `theme`.
QColor toneColor(Tone tone, const Theme& theme);

}  // namespace SkillCentreParts
