#include "diagnostics/SecretShapes.h"

#include "diagnostics/SecretForms.h"
#include "diagnostics/SecretLabels.h"
#include "diagnostics/TextRuns.h"

#include <QDir>
#include <QStringView>

#include <string_view>

namespace {

using Span = SecretShapes::Span;

bool opensJsonRecord(const TextRuns& runs) {
  return runs.at(runs.runEnd(TextRuns::blank, 0)) == u'{';
}

// Where the message of a log record's line starts, after its time and its bracketed tags
// ("2026/12/29 10:00:01 [INFO] …", "[main] …"); the line itself for a JSON record; -1 for a line
// that starts no record (a continuation of the one above).
qsizetype recordMessageStart(const TextRuns& runs) {
  qsizetype at = runs.runEnd(TextRuns::blank, 0);
  if (runs.at(at) == u'{') return at;
  bool record = false;
  // A date: 2026/12/29, 2026-12-29, 2026.12.29, then maybe a time.
  const qsizetype year = runs.runEnd(TextRuns::digit, at);
  if (year - at == 4 && QStringView(u"-/.").contains(runs.at(year))) {
    const qsizetype month = runs.runEnd(TextRuns::digit, year + 1);
    const qsizetype day = runs.runEnd(TextRuns::digit, month + 1);
    if (month > year + 1 && runs.at(month) == runs.at(year) && day > month + 1) {
      record = true;
      at = day;
      if (runs.at(at) == u'T' || runs.at(at) == u' ') {
        const qsizetype time = at + 1;
        qsizetype end = runs.runEnd(TextRuns::digit, time);
        while (end > time && QStringView(u":.,").contains(runs.at(end)) &&
               runs.is(TextRuns::digit, end + 1))
          end = runs.runEnd(TextRuns::digit, end + 1);
        if (end > time && runs.at(end) == u'Z') ++end;
        if (end > time) at = end;
      }
    }
  }
  at = runs.runEnd(TextRuns::blank, at);
  while (runs.at(at) == u'[') {
    const qsizetype close = runs.text().indexOf(u']', at);
    if (close < 0) break;
    record = true;
    at = runs.runEnd(TextRuns::blank, close + 1);
  }
  return record ? at : -1;
}

// A line of a key block's body: base64, a header ("Proc-Type: 4,ENCRYPTED", "DEK-Info: …",
// "Comment: …"), or blank.
bool isKeyBodyLine(const TextRuns& runs, qsizetype from) {
  const qsizetype start = runs.runEnd(TextRuns::blank, from);
  qsizetype end = runs.size();
  while (end > start && runs.is(TextRuns::blank, end - 1)) --end;
  if (start == end || runs.runEnd(TextRuns::base64Body, start) == end) return true;
  if (!isAsciiLetter(runs.at(start))) return false;
  const qsizetype name = runs.runEnd(TextRuns::alnumDash, start);
  return runs.at(name) == u':';
}

bool holdsLineBreak(const TextRuns& runs, qsizetype from) {
  for (qsizetype at = from; at < runs.size(); ++at) {
    const QChar c = runs.at(at);
    if (c == u'\n' || c == u'\r' || (c == u'\\' && QStringView(u"nr").contains(runs.at(at + 1))))
      return true;
  }
  return false;
}

// The next "-----BEGIN " or "-----END " (`word`) at or after `from`, in any case; -1 where none.
qsizetype nextMarker(const TextRuns& runs, qsizetype from, std::u16string_view word) {
  for (qsizetype at = runs.text().indexOf(QLatin1String("-----"), from); at >= 0;
       at = runs.text().indexOf(QLatin1String("-----"), at + 1))
    if (runs.startsWith(at + 5, word, true)) return at;
  return -1;
}

// A PEM block ("-----BEGIN RSA PRIVATE KEY-----", a certificate, an OpenSSH key), its markers
// in any case: its body up to its end marker, or to the end of the text or of the quoted text it
// sits in (a body is base64 and header lines, never a quote). A block the text ends inside goes
// on on the next line only in a text log: one begun in a JSON record or an escaped text (its
// line breaks written "\n") ends with it.
void findKeyBlocks(const TextRuns& runs, qsizetype from, SecretShapes::Found& found) {
  const QString& text = runs.text();
  const qsizetype size = runs.size();
  qsizetype quote = -1;
  qsizetype endMarker = -1;
  for (qsizetype at = nextMarker(runs, from, u"BEGIN "); at >= 0;) {
    const qsizetype label = at + 11;
    qsizetype labelEnd = label;
    while (runs.is(TextRuns::alnum, labelEnd) || runs.at(labelEnd) == u' ') ++labelEnd;
    if (!isAsciiLetter(runs.at(label)) ||
        !QStringView(text).mid(labelEnd).startsWith(QLatin1String("-----"))) {
      at = nextMarker(runs, std::max(labelEnd, at + 1), u"BEGIN ");
      continue;
    }
    const qsizetype body = labelEnd + 5;
    // The next quote and end marker, found again only once the scan has passed them.
    if (quote < body && quote != size) {
      quote = text.indexOf(u'"', body);
      if (quote < 0) quote = size;
    }
    if (endMarker < body && endMarker != size) {
      endMarker = nextMarker(runs, body, u"END ");
      if (endMarker < 0) endMarker = size;
    }
    const qsizetype stop = std::min(quote, endMarker);
    found.spans.append({body, stop});
    found.endsInsideKeyBlock =
        stop == size && !opensJsonRecord(runs) && !holdsLineBreak(runs, body);
    if (stop == size) break;
    at = nextMarker(runs, stop, u"BEGIN ");
  }
}

// The text goes on with a secret an earlier line began: a key block's body up to its end
// marker, or a value whose label ended the line above. It runs through the lines a body is made
// of; a line of anything else is its last (masked too, but for a new log record's line, which
// the secret never reaches). Returns where the text's own reading starts.
qsizetype continueCarried(const TextRuns& runs, SecretShapes::Found& found) {
  const qsizetype end = nextMarker(runs, 0, u"END ");
  const qsizetype message = recordMessageStart(runs);
  const qsizetype start = std::max<qsizetype>(message, 0);
  if (end >= 0) {
    found.spans.append({std::min(start, end), end});
    return end;
  }
  const bool body = isKeyBodyLine(runs, start);
  if (message >= 0 && !body) return 0;
  found.spans.append({start, runs.size()});
  found.endsInsideKeyBlock = body;
  return runs.size();
}

bool isPathWordCharacter(QChar c) {
  return TextRuns::is(TextRuns::word, c) || c == u'.' || c == u'~' || c == u'-';
}

// Where a path ends in a log line: a blank, a quote, a bracket, a query's next parameter.
bool endsPath(QChar c) {
  return !c.unicode() || TextRuns::is(TextRuns::blank, c) ||
         QStringView(u"/\"'\\,;:)]}>|&?#").contains(c);
}

class HomeFolders {
 public:
  HomeFolders(const TextRuns& runs, QList<Span>& spans)
      : runs_(runs), spans_(spans), rest_(runs.size()) {}

  // The user's own home reads "~"; every other home is masked with what lies below it, and so
  // is what lies below /root (unless it is the user's own).
  void find(const QString& home) {
    const QString own = QDir::cleanPath(home);
    if (!own.isEmpty() && own != QLatin1String("/")) {
      for (qsizetype at = runs_.text().indexOf(own); at >= 0;
           at = runs_.text().indexOf(own, at + 1))
        if (startsPath(at) && endsPath(runs_.at(at + own.size())))
          spans_.append({at, at + own.size(), true});
    }
    const QString ownName = own.startsWith(QLatin1String("/home/")) ? own.mid(6) : QString();
    for (qsizetype at = runs_.text().indexOf(QLatin1String("/home/")); at >= 0;
         at = runs_.text().indexOf(QLatin1String("/home/"), at + 1)) {
      const qsizetype name = at + 6;
      if (!startsPath(at) || isOwn(name, ownName)) continue;
      qsizetype end = name;
      while (end < runs_.size() && !QStringView(u"/\"'\\").contains(runs_.at(end)) &&
             !runs_.is(TextRuns::blank, end))
        ++end;
      if (end == name) continue;
      if (runs_.at(end) == u'/') end = restEnd(end + 1);
      spans_.append({name, end});
    }
    if (own == QLatin1String("/root")) return;
    for (qsizetype at = runs_.text().indexOf(QLatin1String("/root/")); at >= 0;
         at = runs_.text().indexOf(QLatin1String("/root/"), at + 1))
      if (startsPath(at)) spans_.append({at + 6, restEnd(at + 6)});
  }

 private:
  bool startsPath(qsizetype at) const { return at == 0 || !isPathWordCharacter(runs_.at(at - 1)); }

  bool isOwn(qsizetype name, const QString& ownName) const {
    return !ownName.isEmpty() && !ownName.contains(u'/') &&
           QStringView(runs_.text()).mid(name).startsWith(ownName) &&
           endsPath(runs_.at(name + ownName.size()));
  }

  // The rest of a path below a home: up to a blank, a quote, a bracket or a query's next
  // parameter.
  qsizetype restEnd(qsizetype from) {
    return rest_.from(from, [this](qsizetype at) -> qsizetype {
      const QChar c = runs_.at(at);
      if (runs_.is(TextRuns::blank, at) || QStringView(u"\"'\\,;)]}>|").contains(c)) return -1;
      if (c == u'&') {
        const qsizetype key = runs_.runEnd(TextRuns::key, at + 1);
        if (key > at + 1 && runs_.at(key) == u'=') return -1;
      }
      return at + 1;
    });
  }

  const TextRuns& runs_;
  QList<Span>& spans_;
  StepEnds rest_;
};

}  // namespace

SecretShapes::Found SecretShapes::find(const QString& text, const QString& home,
                                       bool insideKeyBlock) {
  Found found;
  const TextRuns runs(text);
  const qsizetype from = insideKeyBlock ? continueCarried(runs, found) : 0;
  bool valueOnNextLine = false;
  SecretLabels::find(runs, found.spans, &valueOnNextLine);
  SecretForms::find(runs, found.spans);
  findKeyBlocks(runs, from, found);
  HomeFolders(runs, found.spans).find(home);
  if (valueOnNextLine && !opensJsonRecord(runs)) found.endsInsideKeyBlock = true;
  return found;
}
