#pragma once

#include <QString>
#include <QWidget>

class QScrollArea;

// Release notes (light Markdown) as the user reads them: three pure text operations for the
// update banner and the install confirmation, and the view that shows the notes styled, in a
// scroll area no higher than `maxHeight`.
class ReleaseNotesBody : public QWidget {
  Q_OBJECT

 public:
  ReleaseNotesBody(const QString& raw, int maxHeight, bool darkMode, QWidget* parent = nullptr);

  // Headings lose their "#", bullets become "• ", inline Markdown its markers; runs of blank
  // lines become one, none at either end.
  static QString plainText(const QString& notes);
  // The plain text without headings and blank lines; all of it when nothing else is left.
  static QString bodyText(const QString& notes);
  // The plain text, cut after `maxLines` lines with a "…" line and `suffix` when longer.
  static QString previewText(const QString& notes, int maxLines, const QString& suffix);
};
