#include "platform/GitIgnoreRules.h"

#include <QFile>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Pattern = GitIgnoreRules::Pattern;

// One "[:name:]" class of a bracket expression.
bool inNamedClass(QStringView name, QChar c) {
  if (name == u"alnum") return c.isLetterOrNumber();
  if (name == u"alpha") return c.isLetter();
  if (name == u"blank") return c == u' ' || c == u'\t';
  if (name == u"cntrl") return c.category() == QChar::Other_Control;
  if (name == u"digit") return c.isDigit();
  if (name == u"graph") return c.isPrint() && !c.isSpace();
  if (name == u"lower") return c.isLower();
  if (name == u"print") return c.isPrint();
  if (name == u"punct") return c.isPunct() || c.isSymbol();
  if (name == u"space") return c.isSpace();
  if (name == u"upper") return c.isUpper();
  if (name == u"xdigit") return c.isDigit() || QStringView(u"abcdefABCDEF").contains(c);
  return false;
}

// Reads the bracket expression that opens at `glob[at]` against `c`: its end (past the "]"),
// or -1 when it is not closed, which makes the pattern match nothing, as in git.
qsizetype bracket(const QString& glob, qsizetype at, QChar c, bool* matched) {
  qsizetype i = at + 1;
  const bool negated = i < glob.size() && (glob[i] == u'!' || glob[i] == u'^');
  if (negated) ++i;
  bool found = false;
  bool first = true;
  while (i < glob.size()) {
    QChar low = glob[i];
    if (low == u']' && !first) {
      *matched = found != negated;
      return i + 1;
    }
    first = false;
    if (low == u'[' && i + 1 < glob.size() && glob[i + 1] == u':') {
      const qsizetype close = glob.indexOf(QStringLiteral(":]"), i + 2);
      if (close < 0) return -1;
      found = found || inNamedClass(QStringView(glob).mid(i + 2, close - i - 2), c);
      i = close + 2;
      continue;
    }
    if (low == u'\\') {
      if (++i >= glob.size()) return -1;
      low = glob[i];
    }
    ++i;
    QChar high = low;
    if (i + 1 < glob.size() && glob[i] == u'-' && glob[i + 1] != u']') {
      high = glob[i + 1];
      i += 2;
      if (high == u'\\') {
        if (i >= glob.size()) return -1;
        high = glob[i++];
      }
    }
    if (c >= low && c <= high) found = true;
  }
  return -1;
}

// git's wildmatch with its path rule: "*", "?" and brackets stop at "/", and "**" that stands
// between slashes (or at an end) spans any number of folders.
bool wildmatch(const QString& glob, qsizetype g, const QString& text, qsizetype t) {
  while (g < glob.size()) {
    const QChar c = glob[g];
    if (c == u'*') {
      qsizetype after = g;
      while (after < glob.size() && glob[after] == u'*') ++after;
      const bool spansFolders = after - g >= 2 && (g == 0 || glob[g - 1] == u'/') &&
                                (after == glob.size() || glob[after] == u'/');
      if (spansFolders) {
        if (after == glob.size()) return true;
        // "**/": no folder at all, or any run of them.
        if (wildmatch(glob, after + 1, text, t)) return true;
        for (qsizetype k = t; k < text.size(); ++k)
          if (text[k] == u'/' && wildmatch(glob, after + 1, text, k + 1)) return true;
        return false;
      }
      for (qsizetype k = t;; ++k) {
        if (wildmatch(glob, after, text, k)) return true;
        if (k >= text.size() || text[k] == u'/') return false;
      }
    }
    if (t >= text.size()) return false;
    if (c == u'?') {
      if (text[t] == u'/') return false;
    } else if (c == u'[') {
      bool matched = false;
      const qsizetype end = bracket(glob, g, text[t], &matched);
      if (end < 0 || !matched || text[t] == u'/') return false;
      g = end;
      ++t;
      continue;
    } else if (c == u'\\') {
      // A backslash at the very end escapes nothing: the pattern is broken and matches nothing.
      if (g + 1 >= glob.size() || glob[g + 1] != text[t]) return false;
      ++g;
    } else if (c != text[t]) {
      return false;
    }
    ++g;
    ++t;
  }
  return t == text.size();
}

bool matches(const Pattern& pattern, const QString& relative) {
  if (pattern.anchored) return wildmatch(pattern.glob, 0, relative, 0);
  const qsizetype slash = relative.lastIndexOf(u'/');
  return wildmatch(pattern.glob, 0, slash < 0 ? relative : relative.mid(slash + 1), 0);
}

std::optional<Pattern> patternOf(QString line) {
  if (line.endsWith(u'\r')) line.chop(1);
  // Trailing blanks go unless a backslash keeps the last one.
  while (line.endsWith(u' ') && !line.endsWith(QStringLiteral("\\ "))) line.chop(1);
  if (line.isEmpty() || line.startsWith(u'#')) return std::nullopt;
  Pattern pattern;
  if (line.startsWith(u'!')) {
    pattern.negated = true;
    line.remove(0, 1);
  }
  if (line.endsWith(u'/')) {
    pattern.foldersOnly = true;
    line.chop(1);
  }
  pattern.anchored = line.contains(u'/');
  if (line.startsWith(u'/')) line.remove(0, 1);
  if (line.isEmpty()) return std::nullopt;
  pattern.glob = line;
  return pattern;
}

}  // namespace

GitIgnoreRules::Level GitIgnoreRules::parse(const QString& folder, const QByteArray& text) {
  Level level{folder, {}};
  QString whole = QString::fromUtf8(text);
  if (whole.startsWith(QChar(0xFEFF))) whole.remove(0, 1);
  for (const QString& line : whole.split(u'\n'))
    if (std::optional<Pattern> pattern = patternOf(line)) level.patterns.append(*pattern);
  return level;
}

GitIgnoreRules::Level GitIgnoreRules::read(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder + QStringLiteral("/.gitignore"));
  // Not a link, and no waiting on a pipe or a device that stands at the name.
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {folder, {}};
  struct stat info {};
  QByteArray text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    QFile file;
    if (file.open(fd, QIODevice::ReadOnly)) text = file.readAll();
  }
  ::close(fd);
  return parse(folder, text);
}

GitIgnoreRules::Match GitIgnoreRules::match(const Level& level, const QString& path,
                                            bool isDirectory) {
  if (level.patterns.isEmpty() || path.size() <= level.folder.size() + 1 ||
      !path.startsWith(level.folder) || path[level.folder.size()] != u'/')
    return Match::none;
  const QString relative = path.mid(level.folder.size() + 1);
  for (qsizetype i = level.patterns.size() - 1; i >= 0; --i) {
    const Pattern& pattern = level.patterns[i];
    if (pattern.foldersOnly && !isDirectory) continue;
    if (matches(pattern, relative)) return pattern.negated ? Match::kept : Match::ignored;
  }
  return Match::none;
}

bool GitIgnoreRules::ignores(const QList<Level>& levels, const QString& path, bool isDirectory) {
  for (qsizetype i = levels.size() - 1; i >= 0; --i) {
    const Match found = match(levels[i], path, isDirectory);
    if (found != Match::none) return found == Match::ignored;
  }
  return false;
}
