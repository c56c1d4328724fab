#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// How a fenced block's language colours: its comment markers and keywords.
struct CodeLanguageFamily {
  QStringList lineCommentPrefixes;
  QString blockCommentStart;  // empty: the family has no block comments
  QString blockCommentEnd;
  QSet<QString> keywords;

  // The family of a fence's language label (lower-cased, compared whole); an unknown or
  // missing label gives the generic family, where "//" and "#" both start comments.
  static const CodeLanguageFamily& forLabel(const QString& label);
};
