#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// Finds links in plain chat text, as a desktop link detector would: addresses with a scheme
// ("https://…"), addresses starting with "www." and e-mail addresses.
namespace MarkdownLinkDetector {

struct Match {
  qsizetype start = 0;
  qsizetype length = 0;
  QString url;
  friend bool operator==(const Match&, const Match&) = default;
};

QList<Match> find(QStringView text);

}  // namespace MarkdownLinkDetector
