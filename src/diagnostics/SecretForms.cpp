#include "diagnostics/SecretForms.h"

#include "diagnostics/TextRuns.h"

#include <QDate>
#include <QStringView>
#include <QVarLengthArray>

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using Span = SecretShapes::Span;

bool startsWithAt(const TextRuns& runs, qsizetype at, std::u16string_view prefix,
                  Qt::CaseSensitivity sensitivity = Qt::CaseSensitive) {
  return runs.startsWith(at, prefix, sensitivity == Qt::CaseInsensitive);
}

// ---------------------------------------------------------------------------------------------
// Check digits.

// The region codes of mainland China, Taiwan, Hong Kong and Macao that start an identity number.
bool knownRegion(int code) {
  static const int regions[] = {11, 12, 13, 14, 15, 21, 22, 23, 31, 32, 33, 34,
                                35, 36, 37, 41, 42, 43, 44, 45, 46, 50, 51, 52,
                                53, 54, 61, 62, 63, 64, 65, 71, 81, 82, 83, 91};
  for (const int region : regions)
    if (region == code) return true;
  return false;
}

// GB 11643: 18 characters (the last a digit or X), a region, a birth date and the check digit.
bool residentIdentityChecks(const QString& number) {
  if (number.size() != 18 || !knownRegion(number.left(2).toInt())) return false;
  const QDate born(number.mid(6, 4).toInt(), number.mid(10, 2).toInt(), number.mid(12, 2).toInt());
  if (!born.isValid()) return false;
  static const int weights[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  int sum = 0;
  for (int i = 0; i < 17; ++i) {
    if (!isAsciiDigit(number[i])) return false;
    sum += number[i].digitValue() * weights[i];
  }
  return number[17].toUpper() == QLatin1String("10X98765432").at(sum % 11);
}

bool luhnChecks(const QString& digits) {
  int sum = 0;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    int digit = digits[digits.size() - 1 - i].digitValue();
    if (i % 2 == 1) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
    sum += digit;
  }
  return sum % 10 == 0;
}

// A card number: 13 to 19 digits in an issuer's range (American Express, Diners Club, JCB, Visa,
// Mastercard, Discover, UnionPay) that pass the Luhn check. Timestamps, order numbers and the
// service's ids start with other digits, or fail the check.
bool paymentCardChecks(const QString& digits) {
  if (digits.size() < 13 || digits.size() > 19) return false;
  const int first = digits[0].digitValue();
  const int four = digits.left(4).toInt();
  const bool issuer =
      first == 3 || first == 4 || first == 5 || first == 6 || (four >= 2221 && four <= 2720);
  return issuer && luhnChecks(digits);
}

// ISO 13616: the mod-97 check.
bool ibanChecks(QStringView text) {
  QString iban;
  for (const QChar c : text)
    if (c != u' ') iban += c;
  if (iban.size() < 15 || iban.size() > 34) return false;
  const QString moved = iban.mid(4) + iban.left(4);
  int remainder = 0;
  for (const QChar c : moved) {
    const int value = isAsciiDigit(c) ? c.digitValue() : c.unicode() - u'A' + 10;
    remainder = (value > 9 ? remainder * 100 + value : remainder * 10 + value) % 97;
  }
  return remainder == 1;
}

// ---------------------------------------------------------------------------------------------
// Tokens by their prefixes.

enum class Boundary { none, word, alnum };

struct TokenForm {
  std::u16string_view prefix;
  Boundary before;  // what the character before the prefix may not be
  TextRuns::Kind body;
  qsizetype least;   // the body's least length
  bool wholeMasked;  // the prefix too, where it says nothing of its own
};

// API secrets (sk-), chat bots' and code hosts' tokens, the keys of a cloud's APIs, package
// registries, model hubs and payment services (Google's AIza and ya29., Hugging Face's hf_, npm's
// npm_, PyPI's pypi-, Stripe's sk_live_ and its siblings), the body of an OpenSSH private key
// ("openssh-key-v1" in base64) without its markers. Each prefix with a body long enough that a
// word of a log (npm_config_cache, hf_hub) is none.
constexpr TokenForm kTokenForms[] = {
    {u"sk-", Boundary::word, TextRuns::tokenBody, 6, false},
    {u"sk_live_", Boundary::alnum, TextRuns::alnum, 16, false},
    {u"sk_test_", Boundary::alnum, TextRuns::alnum, 16, false},
    {u"rk_live_", Boundary::alnum, TextRuns::alnum, 16, false},
    {u"rk_test_", Boundary::alnum, TextRuns::alnum, 16, false},
    {u"whsec_", Boundary::alnum, TextRuns::alnum, 24, false},
    {u"AIza", Boundary::alnum, TextRuns::tokenBody, 30, false},
    {u"ya29.", Boundary::alnum, TextRuns::tokenBody, 20, false},
    {u"hf_", Boundary::alnum, TextRuns::alnum, 30, false},
    {u"npm_", Boundary::alnum, TextRuns::alnum, 30, false},
    {u"pypi-AgE", Boundary::alnum, TextRuns::tokenBody, 40, false},
    {u"xapp-", Boundary::alnum, TextRuns::alnumDash, 10, false},
    {u"xoxa-", Boundary::alnum, TextRuns::alnumDash, 10, false},
    {u"xoxb-", Boundary::alnum, TextRuns::alnumDash, 10, false},
    {u"xoxe-", Boundary::alnum, TextRuns::alnumDash, 10, false},
    {u"xoxo-", Boundary::alnum, TextRuns::alnumDash, 10, false},
    {u"xoxp-", Boundary::alnum, TextRuns::alnumDash, 10, false},
    {u"xoxr-", Boundary::alnum, TextRuns::alnumDash, 10, false},
    {u"xoxs-", Boundary::alnum, TextRuns::alnumDash, 10, false},
    {u"ghp_", Boundary::alnum, TextRuns::alnum, 20, false},
    {u"gho_", Boundary::alnum, TextRuns::alnum, 20, false},
    {u"ghs_", Boundary::alnum, TextRuns::alnum, 20, false},
    {u"ghr_", Boundary::alnum, TextRuns::alnum, 20, false},
    {u"ghu_", Boundary::alnum, TextRuns::alnum, 20, false},
    {u"github_pat_", Boundary::alnum, TextRuns::word, 20, false},
    {u"glpat-", Boundary::alnum, TextRuns::tokenBody, 20, false},
    {u"gloas-", Boundary::alnum, TextRuns::tokenBody, 20, false},
    {u"gldt-", Boundary::alnum, TextRuns::tokenBody, 20, false},
    {u"glrt-", Boundary::alnum, TextRuns::tokenBody, 20, false},
    {u"glcbt-", Boundary::alnum, TextRuns::tokenBody, 20, false},
    {u"glptt-", Boundary::alnum, TextRuns::tokenBody, 20, false},
    {u"glft-", Boundary::alnum, TextRuns::tokenBody, 20, false},
    {u"glimt-", Boundary::alnum, TextRuns::tokenBody, 20, false},
    {u"glagent-", Boundary::alnum, TextRuns::tokenBody, 20, false},
    {u"glsoat-", Boundary::alnum, TextRuns::tokenBody, 20, false},
    {u"b3BlbnNzaC1rZXktdjE", Boundary::none, TextRuns::base64Body, 0, true},
};

bool boundaryHolds(const TextRuns& runs, qsizetype at, Boundary before) {
  switch (before) {
    case Boundary::none:
      return true;
    case Boundary::word:
      return !runs.is(TextRuns::word, at - 1);
    case Boundary::alnum:
      return !runs.is(TextRuns::alnum, at - 1);
  }
  return true;
}

class FormScan {
 public:
  FormScan(const TextRuns& runs, QList<Span>& spans) : runs_(runs), spans_(spans) {}

  void run() {
    for (qsizetype at = 0; at < runs_.size(); ++at) {
      // Each form by the characters it can start with, so most characters are passed at once.
      const QChar c = runs_.at(at);
      const char16_t u = c.unicode();
      if (u == u's' || u == u'x' || u == u'g' || u == u'b' || u == u't' || u == u'e' || u == u'r' ||
          u == u'w' || u == u'A' || u == u'y' || u == u'h' || u == u'n' || u == u'p')
        tokens(at);
      if (c == u'b' || c == u'B') bearer(at);
      if (c == u'+' || c == u'8' || c == u'1') mobileNumber(at);
      if (isAsciiUpper(c)) iban(at);
    }
    cloudKeys();
    urlUserParts();
    hookAddresses();
    mailboxes();
    digitGroups();
  }

 private:
  void add(qsizetype start, qsizetype end) {
    if (start < end) spans_.append({start, end});
  }

  void tokens(qsizetype at) {
    for (const TokenForm& form : kTokenForms) {
      if (runs_.at(at) != QChar(form.prefix[0]) || !startsWithAt(runs_, at, form.prefix) ||
          !boundaryHolds(runs_, at, form.before))
        continue;
      const qsizetype body = at + qsizetype(form.prefix.size());
      const qsizetype end = runs_.runEnd(form.body, body);
      if (end - body >= form.least) add(form.wholeMasked ? at : body, end);
    }
    // This service's access keys: tq_, four letters or digits, '_', the key.
    if (startsWithAt(runs_, at, u"tq_") && boundaryHolds(runs_, at, Boundary::word) &&
        runs_.runEnd(TextRuns::alnum, at + 3) >= at + 7 && runs_.at(at + 7) == u'_') {
      const qsizetype end = runs_.runEnd(TextRuns::word, at + 8);
      if (end - (at + 8) >= 6) add(at + 3, end);
    }
    // A JSON web token: three base64url parts, the first a JSON object ("eyJ").
    if (startsWithAt(runs_, at, u"eyJ") && !runs_.is(TextRuns::tokenBody, at - 1)) {
      const qsizetype header = runs_.runEnd(TextRuns::tokenBody, at + 3);
      if (header - (at + 3) < 8 || runs_.at(header) != u'.') return;
      const qsizetype payload = runs_.runEnd(TextRuns::tokenBody, header + 1);
      if (payload - (header + 1) < 8 || runs_.at(payload) != u'.') return;
      add(at, runs_.runEnd(TextRuns::tokenBody, payload + 1));
    }
  }

  // The value after "Bearer", anywhere.
  void bearer(qsizetype at) {
    if (!startsWithAt(runs_, at, u"bearer", Qt::CaseInsensitive) ||
        runs_.is(TextRuns::word, at - 1))
      return;
    const qsizetype value = runs_.runEnd(TextRuns::blank, at + 6);
    if (value > at + 6) add(value, runs_.runEnd(TextRuns::notValueEnd, value));
  }

  // Mainland mobile numbers, with or without +86 and blanks, dashes or dots inside. Grouped by
  // dots and going on with another dotted group, the digits are a version ("139.1234.5678.1").
  void mobileNumber(qsizetype at) {
    if (runs_.is(TextRuns::digit, at - 1) || runs_.at(at - 1) == u'.') return;
    QVarLengthArray<qsizetype, 3> starts = {at};
    qsizetype country = at + (runs_.at(at) == u'+' ? 1 : 0);
    if (startsWithAt(runs_, country, u"86")) {
      country += 2;
      starts.push_back(country);
      if (runs_.is(TextRuns::blank, country) || runs_.at(country) == u'-' ||
          runs_.at(country) == u'.')
        starts.push_back(country + 1);
    }
    for (const qsizetype start : starts) {
      if (runs_.at(start) != u'1' || runs_.at(start + 1) < u'3' || runs_.at(start + 1) > u'9' ||
          !runs_.is(TextRuns::digit, start + 2))
        continue;
      qsizetype end = start + 3;
      bool whole = true;
      bool dotted = false;
      for (int group = 0; group < 2 && whole; ++group) {
        dotted = dotted || runs_.at(end) == u'.';
        if (runs_.is(TextRuns::blank, end) || runs_.at(end) == u'-' || runs_.at(end) == u'.') ++end;
        whole = runs_.runEnd(TextRuns::digit, end) >= end + 4;
        end += 4;
      }
      const bool version = dotted && runs_.at(end) == u'.' && runs_.is(TextRuns::digit, end + 1);
      if (whole && !runs_.is(TextRuns::alnum, end) && !version) {
        add(at, end);
        return;
      }
    }
  }

  // International bank account numbers, whole or in fours, by their mod-97 check.
  void iban(qsizetype at) {
    if (runs_.is(TextRuns::alnum, at - 1) || !isAsciiUpper(runs_.at(at)) ||
        !isAsciiUpper(runs_.at(at + 1)) || !runs_.is(TextRuns::digit, at + 2) ||
        !runs_.is(TextRuns::digit, at + 3))
      return;
    // Two to seven groups of four, then maybe one to three characters: the longest that ends
    // where no letter or digit follows, as a pattern would take it.
    QVarLengthArray<qsizetype, 7> groupEnds;
    qsizetype end = at + 4;
    while (groupEnds.size() < 7) {
      const qsizetype group = end + (runs_.at(end) == u' ' ? 1 : 0);
      if (runs_.runEnd(TextRuns::upperAlnum, group) < group + 4) break;
      end = group + 4;
      groupEnds.push_back(end);
    }
    for (qsizetype groups = groupEnds.size(); groups >= 2; --groups) {
      const qsizetype base = groupEnds[groups - 1];
      QVarLengthArray<qsizetype, 4> candidates;
      const qsizetype tail = base + (runs_.at(base) == u' ' ? 1 : 0);
      const qsizetype tailRun = std::min(runs_.runEnd(TextRuns::upperAlnum, tail), tail + 3);
      for (qsizetype tailEnd = tailRun; tailEnd > tail; --tailEnd) candidates.push_back(tailEnd);
      candidates.push_back(base);
      for (const qsizetype candidate : candidates) {
        if (runs_.is(TextRuns::alnum, candidate)) continue;
        if (ibanChecks(QStringView(runs_.text()).mid(at, candidate - at))) add(at, candidate);
        return;
      }
    }
  }

  // A cloud's access key id (AWS, Alibaba Cloud, Tencent Cloud); on a line that holds one, its
  // secret is any standalone run of 30 to 40 key characters. The id keeps its prefix.
  void cloudKeys() {
    std::vector<qsizetype> ids;
    for (qsizetype at = 0; at < runs_.size(); ++at) {
      if ((runs_.at(at) != u'A' && runs_.at(at) != u'L') || runs_.is(TextRuns::alnum, at - 1))
        continue;
      const qsizetype body = at + 4;
      const qsizetype end = runs_.runEnd(TextRuns::alnum, body);
      const qsizetype length = end - body;
      const bool id = ((startsWithAt(runs_, at, u"AKIA") || startsWithAt(runs_, at, u"ASIA")) &&
                       length == 16 && runs_.runEnd(TextRuns::upperAlnum, body) == end) ||
                      (startsWithAt(runs_, at, u"LTAI") && length >= 12 && length <= 20) ||
                      (startsWithAt(runs_, at, u"AKID") && length == 32);
      if (!id) continue;
      add(body, end);
      ids.push_back(at);
    }
    if (ids.empty()) return;
    for (qsizetype at = 0; at < runs_.size();) {
      const qsizetype end = runs_.runEnd(TextRuns::base64, at);
      if (end == at) {
        ++at;
        continue;
      }
      const bool standalone =
          !runs_.is(TextRuns::base64Wide, at - 1) && !runs_.is(TextRuns::base64Wide, end);
      if (standalone && end - at >= 30 && end - at <= 40 &&
          !std::binary_search(ids.begin(), ids.end(), at))
        add(at, end);
      at = end;
    }
  }

  static bool isHostCharacter(QChar c) {
    return c.isLetterOrNumber() || c.isSurrogate() || c == u'.' || c == u'-' || c == u'_' ||
           c == u'[' || c == u']';
  }

  // The last '@' of the address ending at `end` that a host follows, or -1: a password may
  // hold '/', '?', '#' and '@' unencoded, so the user part runs to the last one.
  qsizetype lastHostAt(qsizetype start, qsizetype end) {
    const auto known = lastHostAt_.find(end);
    if (known != lastHostAt_.end()) return known->second;
    qsizetype found = -1;
    qsizetype hostEnd = end;
    for (qsizetype at = end - 1; at >= start && found < 0; --at) {
      const QChar c = runs_.at(at);
      if (c == u'@' && hostEnd > at + 1 &&
          (hostEnd == end || QStringView(u"/?#:").contains(runs_.at(hostEnd))))
        found = at;
      if (!isHostCharacter(c)) hostEnd = at;
    }
    lastHostAt_[end] = found;
    return found;
  }

  // The user part of any URL ("//user:password@host"), password and all.
  void urlUserParts() {
    for (qsizetype at = runs_.text().indexOf(u"//"); at >= 0;
         at = runs_.text().indexOf(u"//", at + 1)) {
      const qsizetype start = at + 2;
      qsizetype end = start;
      qsizetype authority = -1;
      qsizetype lastAt = -1;
      qsizetype colon = -1;
      // The authority as a plain reading takes it: up to the first '/', '?' or '#'.
      while (runs_.is(TextRuns::urlCharacter, end)) {
        const QChar c = runs_.at(end);
        if (authority < 0 && (c == u'/' || c == u'?' || c == u'#')) {
          authority = end;
          break;
        }
        if (c == u'@') lastAt = end;
        if (c == u':' && colon < 0) colon = end;
        ++end;
      }
      if (authority < 0) authority = end;
      if (lastAt >= 0) {
        add(start, lastAt);
        continue;
      }
      // "user:pa/ss@host": a colon with no port after it, so a '/', '?' or '#' cut the password.
      if (colon < 0 || runs_.at(start) == u'[' ||
          runs_.runEnd(TextRuns::digit, colon + 1) == authority)
        continue;
      const qsizetype host = lastHostAt(start, runs_.runEnd(TextRuns::urlCharacter, authority));
      if (host > authority) add(start, host);
    }
  }

  // Whether [start, end) of an address names a hook: hook, hooks, webhook, webhooks, in any case,
  // its "web" joined to the rest by '-' or '_' too (web-hooks, Web_Hook).
  bool namesHook(qsizetype start, qsizetype end) const {
    const auto hookFrom = [&](qsizetype from) {
      for (const std::u16string_view name : {u"hook", u"hooks"})
        if (end - from == qsizetype(name.size()) &&
            startsWithAt(runs_, from, name, Qt::CaseInsensitive))
          return true;
      return false;
    };
    if (hookFrom(start)) return true;
    if (!startsWithAt(runs_, start, u"web", Qt::CaseInsensitive)) return false;
    const qsizetype joint = start + 3;
    return hookFrom(joint) ||
           ((runs_.at(joint) == u'-' || runs_.at(joint) == u'_') && hookFrom(joint + 1));
  }

  // Where the secret after the first path segment naming a hook ("/hooks/") whose '/' is at or
  // after `from` starts, or -1: found for every position in one pass, so the addresses a text
  // holds, nested or not, read each character a bounded number of times.
  qsizetype afterHookSegment(qsizetype from) {
    if (afterHookSegment_.empty()) {
      afterHookSegment_.assign(size_t(runs_.size()) + 1, -1);
      for (qsizetype at = runs_.size() - 1; at >= 0; --at) {
        qsizetype found = afterHookSegment_[size_t(at) + 1];
        if (runs_.at(at) == u'/') {
          const qsizetype word = at + 1;
          const qsizetype end = runs_.runEnd(TextRuns::tokenBody, word);
          if (runs_.at(end) == u'/' && namesHook(word, end)) found = end + 1;
        }
        afterHookSegment_[size_t(at)] = found;
      }
    }
    return afterHookSegment_[size_t(from)];
  }

  // Where the path from `from` ends: at its query, a character no path holds, or a query's next
  // parameter ("&x=1") where the address is itself a parameter's value.
  qsizetype hookPathEnd(qsizetype from) {
    return hookPathEnds_.from(from, [this](qsizetype at) -> qsizetype {
      if (!runs_.is(TextRuns::urlPathCharacter, at)) return -1;
      if (runs_.at(at) == u'&') {
        const qsizetype key = runs_.runEnd(TextRuns::key, at + 1);
        if (key > at + 1 && runs_.at(key) == u'=') return -1;
      }
      return at + 1;
    });
  }

  // Whether a label of the host [host, end) names a hook ("hooks.slack.com", "webhook.site").
  bool hostNamesHook(qsizetype host, qsizetype end) const {
    for (qsizetype label = host; label < end;) {
      qsizetype labelEnd = label;
      while (labelEnd < end && !QStringView(u".:").contains(runs_.at(labelEnd))) ++labelEnd;
      if (namesHook(label, labelEnd)) return true;
      if (runs_.at(labelEnd) != u'.') break;
      label = labelEnd + 1;
    }
    return false;
  }

  // The secret in the path that starts with the '/' at `slash`: after a segment naming a hook, or
  // all of it where the host names one.
  void hookPath(qsizetype slash, bool hookHost) {
    const qsizetype pathEnd = hookPathEnd(slash);
    const qsizetype secret = hookHost ? slash + 1 : afterHookSegment(slash);
    if (secret >= 0 && secret < pathEnd) add(secret, pathEnd);
  }

  // A hook's address carries its secret in its path (a chat bot's "…/bot/v2/hook/<id>",
  // "…/api/webhooks/<id>/<token>", "hooks.<host>/services/…"): the path after a segment that
  // names a hook, or the whole path where a label of the host does. A word that only holds one
  // ("/docs/hooks.md", "hooked", "hookah.example") names none; a key in the query is a label's.
  // The address may come with no scheme, or as a request's target with no host.
  void hookAddresses() {
    for (qsizetype at = runs_.text().indexOf(u"//"); at >= 0;
         at = runs_.text().indexOf(u"//", at + 1)) {
      const qsizetype start = at + 2;
      qsizetype host = start;
      qsizetype authority = start;
      while (runs_.is(TextRuns::urlCharacter, authority) &&
             !QStringView(u"/?#").contains(runs_.at(authority))) {
        if (runs_.at(authority) == u'@') host = authority + 1;
        ++authority;
      }
      if (runs_.at(authority) == u'/') hookPath(authority, hostNamesHook(host, authority));
    }
    barePaths();
  }

  // Whether an address with no "//" may start at `at`: nothing of an address or a path comes
  // before it (a blank, a quote, a bracket, a separator, a character of prose).
  bool startsBareAddress(qsizetype at) const {
    const QChar before = runs_.at(at - 1);
    return at == 0 || before.unicode() >= 0x80 || !runs_.is(TextRuns::urlCharacter, before) ||
           QStringView(u"=:([{,;|").contains(before);
  }

  // A host written with no scheme ("discord.com/api/…", "hooks.slack.com/services/…"), known by
  // its form: labels of ASCII letters, digits and '-' joined by dots, the last a top-level name
  // of letters, maybe a port, then its path. And an HTTP request's target ("POST /api/webhooks/…
  // HTTP/1.1"), a path after the method's name. A file's path ("/srv/.git/hooks/pre-commit")
  // starts with no host and follows no method, and stays.
  void barePaths() {
    for (qsizetype at = 0; at < runs_.size(); ++at) {
      if (!isAsciiAlnum(runs_.at(at)) || !startsBareAddress(at)) continue;
      if (const qsizetype target = requestTarget(at); target >= 0) {
        hookPath(target, false);
        at = target;
        continue;
      }
      qsizetype label = at;
      qsizetype end = at;
      int labels = 0;
      bool topLevel = false;
      while (true) {
        const qsizetype labelEnd = runs_.runEnd(TextRuns::alnumDash, label);
        ++labels;
        topLevel = labelEnd - label >= 2 && runs_.runEnd(TextRuns::letter, label) == labelEnd;
        end = labelEnd;
        if (runs_.at(labelEnd) != u'.' || !runs_.is(TextRuns::alnum, labelEnd + 1)) break;
        label = labelEnd + 1;
      }
      qsizetype slash = end;
      if (runs_.at(slash) == u':' && runs_.is(TextRuns::digit, slash + 1))
        slash = runs_.runEnd(TextRuns::digit, slash + 1);
      if (labels >= 2 && topLevel && runs_.at(slash) == u'/' && runs_.at(slash + 1) != u'/')
        hookPath(slash, hostNamesHook(at, end));
      at = std::max(at, slash - 1);
    }
  }

  // The '/' of the target after an HTTP method's name at `at` ("POST /api/…"), or -1.
  qsizetype requestTarget(qsizetype at) const {
    for (const std::u16string_view method :
         {u"GET", u"POST", u"PUT", u"PATCH", u"DELETE", u"HEAD", u"OPTIONS"}) {
      const qsizetype end = at + qsizetype(method.size());
      if (!startsWithAt(runs_, at, method) || !runs_.is(TextRuns::spaceOrTab, end)) continue;
      const qsizetype target = runs_.runEnd(TextRuns::spaceOrTab, end);
      return runs_.at(target) == u'/' && runs_.at(target + 1) != u'/' ? target : -1;
    }
    return -1;
  }

  static bool isMailboxCharacter(QChar c) {
    return c.isLetterOrNumber() || c.isMark() || c.isSurrogate() ||
           QStringView(u"._%+-").contains(c);
  }
  static bool isDomainCharacter(QChar c) {
    return c.isLetterOrNumber() || c.isMark() || c.isSurrogate() || c == u'-';
  }

  // An OpenSSH public key's comment ("ssh-ed25519 AAAA… ming@laptop") names a login on a
  // machine, as the key's own line says; it stays with the key.
  bool isPublicKeyComment(qsizetype mailbox) const {
    qsizetype at = mailbox;
    const qsizetype blobEnd = at;
    while (runs_.is(TextRuns::spaceOrTab, at - 1)) --at;
    if (at == blobEnd) return false;
    const qsizetype end = at;
    while (runs_.is(TextRuns::base64Body, at - 1)) --at;
    if (!startsWithAt(runs_, at, u"AAAA") || end - at < 16) return false;
    const qsizetype blob = at;
    while (runs_.is(TextRuns::spaceOrTab, at - 1)) --at;
    if (at == blob) return false;
    while (at > 0 && !runs_.is(TextRuns::blank, at - 1)) --at;
    return startsWithAt(runs_, at, u"ssh-") || startsWithAt(runs_, at, u"ecdsa-") ||
           startsWithAt(runs_, at, u"sk-");
  }

  // E-mail addresses in any script ("张三@例子.中国", "root@localhost"): the mailbox goes, the
  // domain stays. A picture's scale ("icon@2x.png") is no address.
  void mailboxes() {
    for (qsizetype at = runs_.text().indexOf(u'@'); at >= 0;
         at = runs_.text().indexOf(u'@', at + 1)) {
      qsizetype mailbox = at;
      while (mailbox > 0 && isMailboxCharacter(runs_.at(mailbox - 1))) --mailbox;
      if (mailbox == at) continue;
      const qsizetype scale = runs_.runEnd(TextRuns::digit, at + 1);
      if (scale > at + 1 && runs_.at(scale) == u'x' && !isDomainCharacter(runs_.at(scale + 1)))
        continue;
      // The domain's labels, and whether a name of letters (its top level) ends one of them.
      qsizetype end = at + 1;
      int labels = 0;
      bool topLevel = false;
      while (true) {
        const qsizetype label = end;
        bool letters = true;
        while (isDomainCharacter(runs_.at(end))) {
          letters = letters && runs_.at(end).isLetter();
          ++end;
        }
        if (end == label) break;
        ++labels;
        topLevel = topLevel || (labels >= 2 && letters && end - label >= 2);
        if (runs_.at(end) != u'.' || !isDomainCharacter(runs_.at(end + 1))) break;
        ++end;
      }
      if (labels == 0) continue;
      const bool dotless = !topLevel;
      if (dotless && (!runs_.at(at + 1).isLetter() || isPublicKeyComment(mailbox))) continue;
      add(mailbox, at);
    }
  }

  struct DigitGroup {
    qsizetype start = 0;
    qsizetype end = 0;  // after the group's X, where it ends with one
    bool endsWithX = false;
  };

  // Runs of digit groups joined by blanks, or by a dash, dot or underscore with blanks around it
  // maybe ("6222 0212 3456 7894", "6222.0212…", "110105-19491231-002X"): each window of groups
  // written as a resident identity number or a card number is one when its check digits say so.
  void digitGroups() {
    for (qsizetype at = 0; at < runs_.size();) {
      if (!runs_.is(TextRuns::digit, at) || runs_.is(TextRuns::digit, at - 1)) {
        ++at;
        continue;
      }
      std::vector<DigitGroup> groups;
      qsizetype next = at;
      while (true) {
        DigitGroup group{next, runs_.runEnd(TextRuns::digit, next), false};
        if (runs_.at(group.end) == u'X' || runs_.at(group.end) == u'x') {
          ++group.end;
          group.endsWithX = true;
        }
        groups.push_back(group);
        if (group.endsWithX) break;
        qsizetype joint = runs_.runEnd(TextRuns::spaceOrTab, group.end);
        if (QStringView(u"-._").contains(runs_.at(joint)))
          joint = runs_.runEnd(TextRuns::spaceOrTab, joint + 1);
        if (joint == group.end || !runs_.is(TextRuns::digit, joint)) break;
        next = joint;
      }
      for (size_t first = 0; first < groups.size(); ++first)
        for (size_t last = first; last < groups.size() && last < first + 5; ++last)
          digitWindow(groups, first, last);
      at = groups.back().end;
    }
  }

  void digitWindow(const std::vector<DigitGroup>& groups, size_t first, size_t last) {
    const qsizetype start = groups[first].start;
    const qsizetype end = groups[last].end;
    if (runs_.is(TextRuns::alnum, start - 1) || runs_.is(TextRuns::alnum, end)) return;
    std::vector<qsizetype> lengths;
    qsizetype total = 0;
    for (size_t i = first; i <= last; ++i) {
      lengths.push_back(groups[i].end - groups[i].start);
      total += lengths.back();
    }
    if (total < 13 || total > 19) return;
    QString number;
    for (size_t i = first; i <= last; ++i)
      number += QStringView(runs_.text()).mid(groups[i].start, groups[i].end - groups[i].start);
    const auto written = [&lengths](std::initializer_list<qsizetype> form) {
      return std::equal(lengths.begin(), lengths.end(), form.begin(), form.end());
    };
    // Resident identity numbers: whole, or cut after the region and after the birth date.
    if (total == 18 &&
        (written({18}) || written({6, 12}) || written({14, 4}) || written({6, 8, 4})) &&
        residentIdentityChecks(number))
      add(start, end);
    if (groups[last].endsWithX || runs_.at(start - 1) == u'.') return;
    // Card numbers as they are written: whole, in fours, 4-6-5 (4-6-4) or 6-13.
    const auto foursThen = [&lengths](size_t fours) {
      if (lengths.size() != fours + 1) return false;
      for (size_t i = 0; i < fours; ++i)
        if (lengths[i] != 4) return false;
      return lengths.back() >= 1 && lengths.back() <= 4;
    };
    const bool fours = foursThen(2) || foursThen(3) || foursThen(4);
    if ((lengths.size() == 1 || fours || written({4, 6, 4}) || written({4, 6, 5}) ||
         written({6, 13})) &&
        paymentCardChecks(number))
      add(start, end);
  }

  const TextRuns& runs_;
  QList<Span>& spans_;
  std::unordered_map<qsizetype, qsizetype> lastHostAt_;
  std::vector<qsizetype> afterHookSegment_;
  StepEnds hookPathEnds_{runs_.size()};
};

}  // namespace

void SecretForms::find(const TextRuns& text, QList<SecretShapes::Span>& spans) {
  FormScan(text, spans).run();
}
