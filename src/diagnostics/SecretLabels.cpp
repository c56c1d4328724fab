#include "diagnostics/SecretLabels.h"

#include "diagnostics/TextRuns.h"

#include <QStringView>
#include <QVarLengthArray>

#include <array>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Span = SecretShapes::Span;

// ---------------------------------------------------------------------------------------------
// The words of a key.

enum class KeyWordSense { credential, plural, outcome, qualifier };

struct KeyWord {
  std::string_view text;
  KeyWordSense sense;
};

// A key names a credential when one of its words does. Words join by '_', '.', '-', a capital
// or a digit ("device_token", "X-Api-Key", "deviceToken"), or stand together in lower case when
// each is one of these ("appsecret", "sessionid", "passcode"); a word made otherwise is a word of
// its own (keyboard, monkey, barcode, tokenizer, author, bypass). A plural (sessions, tokens,
// keys) names a count where its value is a number, and secrets where it is anything else;
// cookies, passwords and secrets are secrets however many. A code after an outcome (exit_code,
// statusCode, "error code", errorcode) is a diagnostic. A measure (token_count, key_size,
// code_len) names a number of a credential, not one, where its value is a number.
constexpr KeyWord kKeyWords[] = {
    {"token", KeyWordSense::credential},
    {"secret", KeyWordSense::credential},
    {"secrets", KeyWordSense::credential},
    {"password", KeyWordSense::credential},
    {"passwords", KeyWordSense::credential},
    {"passwd", KeyWordSense::credential},
    {"pwd", KeyWordSense::credential},
    {"pw", KeyWordSense::credential},
    {"psw", KeyWordSense::credential},
    {"pswd", KeyWordSense::credential},
    {"passcode", KeyWordSense::credential},
    {"passphrase", KeyWordSense::credential},
    // German logs' password.
    {"passwort", KeyWordSense::credential},
    {"kennwort", KeyWordSense::credential},
    {"pass", KeyWordSense::credential},
    {"cookie", KeyWordSense::credential},
    {"cookies", KeyWordSense::credential},
    {"session", KeyWordSense::credential},
    // A session cookie by the names servers give it. A bare "sid" is this app's own name for a
    // conversation's id in its lines, and names no secret.
    {"sessid", KeyWordSense::credential},
    {"jsessionid", KeyWordSense::credential},
    {"phpsessid", KeyWordSense::credential},
    {"ticket", KeyWordSense::credential},
    {"code", KeyWordSense::credential},
    {"key", KeyWordSense::credential},
    {"auth", KeyWordSense::credential},
    {"authorization", KeyWordSense::credential},
    {"oauth", KeyWordSense::credential},
    {"signature", KeyWordSense::credential},
    {"tokens", KeyWordSense::plural},
    {"keys", KeyWordSense::plural},
    {"codes", KeyWordSense::plural},
    {"sessions", KeyWordSense::plural},
    {"tickets", KeyWordSense::plural},
    {"pins", KeyWordSense::plural},
    {"signatures", KeyWordSense::plural},
    {"sig", KeyWordSense::credential},
    {"sign", KeyWordSense::credential},
    {"pin", KeyWordSense::credential},
    {"otp", KeyWordSense::credential},
    {"totp", KeyWordSense::credential},
    {"hotp", KeyWordSense::credential},
    {"credential", KeyWordSense::credential},
    {"credentials", KeyWordSense::credential},
    // A card's security code, a wallet's recovery words (written as one word; apart, see
    // kPairedWords), a second factor's code.
    {"cvv", KeyWordSense::credential},
    {"cvc", KeyWordSense::credential},
    {"cvn", KeyWordSense::credential},
    {"mnemonic", KeyWordSense::credential},
    {"seedphrase", KeyWordSense::credential},
    {"recoveryphrase", KeyWordSense::credential},
    {"mfa", KeyWordSense::credential},
    {"exit", KeyWordSense::outcome},
    {"status", KeyWordSense::outcome},
    {"error", KeyWordSense::outcome},
    {"err", KeyWordSense::outcome},
    {"return", KeyWordSense::outcome},
    {"ret", KeyWordSense::outcome},
    {"result", KeyWordSense::outcome},
    {"response", KeyWordSense::outcome},
    {"http", KeyWordSense::outcome},
    {"reason", KeyWordSense::outcome},
    {"app", KeyWordSense::qualifier},
    {"api", KeyWordSense::qualifier},
    {"access", KeyWordSense::qualifier},
    {"refresh", KeyWordSense::qualifier},
    {"id", KeyWordSense::qualifier},
    {"client", KeyWordSense::qualifier},
    {"private", KeyWordSense::qualifier},
    {"priv", KeyWordSense::qualifier},
    {"user", KeyWordSense::qualifier},
    {"login", KeyWordSense::qualifier},
    {"admin", KeyWordSense::qualifier},
    {"root", KeyWordSense::qualifier},
    {"master", KeyWordSense::qualifier},
    {"db", KeyWordSense::qualifier},
    {"device", KeyWordSense::qualifier},
    {"sms", KeyWordSense::qualifier},
    {"email", KeyWordSense::qualifier},
    {"mail", KeyWordSense::qualifier},
    {"account", KeyWordSense::qualifier},
    {"service", KeyWordSense::qualifier},
    {"security", KeyWordSense::qualifier},
    {"secure", KeyWordSense::qualifier},
    {"sso", KeyWordSense::qualifier},
    {"bot", KeyWordSense::qualifier},
    {"bearer", KeyWordSense::qualifier},
    {"csrf", KeyWordSense::qualifier},
    {"xsrf", KeyWordSense::qualifier},
    {"web", KeyWordSense::qualifier},
    {"wifi", KeyWordSense::qualifier},
    {"ssh", KeyWordSense::qualifier},
    {"new", KeyWordSense::qualifier},
    {"old", KeyWordSense::qualifier},
    {"my", KeyWordSense::qualifier},
    {"verify", KeyWordSense::qualifier},
    {"verification", KeyWordSense::qualifier},
    {"one", KeyWordSense::qualifier},
    {"time", KeyWordSense::qualifier},
    {"temp", KeyWordSense::qualifier},
    {"signing", KeyWordSense::qualifier},
    {"encryption", KeyWordSense::qualifier},
    {"hmac", KeyWordSense::qualifier},
    {"aes", KeyWordSense::qualifier},
    {"rsa", KeyWordSense::qualifier},
    {"jwt", KeyWordSense::qualifier},
    {"corp", KeyWordSense::qualifier},
    {"license", KeyWordSense::qualifier},
    {"deploy", KeyWordSense::qualifier},
    {"share", KeyWordSense::qualifier},
    {"phone", KeyWordSense::qualifier},
    {"mobile", KeyWordSense::qualifier},
};

// The words of a measure: a key that holds one (token_count, keySize, code_len, max_tokens) names
// a number of credentials or their size, where its value is a number.
constexpr std::string_view kMeasureWords[] = {"count", "len",   "length", "size", "bits", "max",
                                              "min",   "limit", "ttl",    "used", "usage"};

// The words of a switch: a key that holds one (mfa_enabled, 2fa_required, token_expired,
// hasPassword) names whether a credential is on or there, where its value is a truth value.
constexpr std::string_view kSwitchWords[] = {
    "enabled",  "disabled", "enable",     "disable", "required", "enforced",
    "expired",  "valid",    "invalid",    "present", "missing",  "changed",
    "verified", "exists",   "configured", "is",      "has"};

// Words that hold credentials' words and name something else: a keyboard's key code.
constexpr std::string_view kOrdinaryWords[] = {"keycode", "keycodes"};

// Words that name a credential only after the word before them, in the key or in the key before
// it across a blank or a form's '+': a wallet's recovery words ("seed phrase", "Recovery-Phrase",
// "seed words"), a second factor ("2fa", cut at its digit), a security question's answer.
// Either word alone ("seed: 42", "phrase:", "answer: 42") names nothing.
constexpr std::pair<std::string_view, std::string_view> kPairedWords[] = {
    {"seed", "phrase"},    {"recovery", "phrase"}, {"seed", "words"},
    {"recovery", "words"}, {"security", "answer"}, {"2", "fa"}};

bool keyWordAt(QStringView word, qsizetype at, std::string_view keyWord) {
  if (at + qsizetype(keyWord.size()) > word.size()) return false;
  for (size_t k = 0; k < keyWord.size(); ++k)
    if (asciiLower(word[at + qsizetype(k)]) != char16_t(keyWord[k])) return false;
  return true;
}

struct WordSense {
  bool credential = false;
  bool plural = false;
  bool endsWithOutcome = false;
};

// How a word (ASCII letters) reads as key words one after another, found over every way of
// cutting it; `afterOutcome`: the word before it ends with an outcome, so a code it starts with
// is a diagnostic.
WordSense senseOfWord(QStringView word, bool afterOutcome) {
  // The key words by their first letter.
  static const auto byLetter = [] {
    std::array<std::vector<const KeyWord*>, 26> made;
    for (const KeyWord& keyWord : kKeyWords)
      made[size_t(keyWord.text[0] - 'a')].push_back(&keyWord);
    return made;
  }();
  // The states each position is reached in: bit (credential * 4 + plural * 2 + last word an
  // outcome).
  QVarLengthArray<quint8, 64> states(word.size() + 1, 0);
  states[0] = quint8(1u << (afterOutcome ? 1 : 0));
  for (qsizetype at = 0; at < word.size(); ++at) {
    const quint8 here = states[at];
    if (!here || !isAsciiLetter(word[at])) continue;
    for (const KeyWord* candidate : byLetter[size_t(asciiLower(word[at]) - u'a')]) {
      const KeyWord& keyWord = *candidate;
      if (!keyWordAt(word, at, keyWord.text)) continue;
      for (int state = 0; state < 8; ++state) {
        if (!(here & (1u << state))) continue;
        const bool exempt = (keyWord.text == "code" || keyWord.text == "codes") && (state & 1);
        const bool credential =
            (state & 4) || (keyWord.sense == KeyWordSense::credential && !exempt);
        const bool plural = (state & 2) || (keyWord.sense == KeyWordSense::plural && !exempt);
        const bool outcome = keyWord.sense == KeyWordSense::outcome;
        states[at + qsizetype(keyWord.text.size())] |=
            quint8(1u << (credential * 4 + plural * 2 + outcome));
      }
    }
  }
  const quint8 end = states.back();
  return {(end & 0xF0) != 0, (end & 0b11001100) != 0, (end & 0b10101010) != 0};
}

// Calls `visit` with each word of a key: cut at '_', '.' and '-', between letters and digits,
// and before a capital that starts a word ("deviceToken", "XApiKey", "APIKey").
template <typename Visit>
void forEachKeyWord(QStringView key, const Visit& visit) {
  qsizetype start = -1;
  for (qsizetype i = 0; i <= key.size(); ++i) {
    const QChar c = i < key.size() ? key[i] : QChar();
    const bool part = isAsciiAlnum(c);
    if (start >= 0) {
      const QChar before = key[i - 1];
      const bool cut = !part || isAsciiDigit(c) != isAsciiDigit(before) ||
                       (isAsciiUpper(c) && isAsciiLetter(before) && !isAsciiUpper(before)) ||
                       (isAsciiUpper(c) && isAsciiUpper(before) && i + 1 < key.size() &&
                        isAsciiLetter(key[i + 1]) && !isAsciiUpper(key[i + 1]));
      if (cut) {
        visit(key.mid(start, i - start));
        start = -1;
      }
    }
    if (part && start < 0) start = i;
  }
}

struct KeySense {
  bool credential = false;
  bool plural = false;
  bool measure = false;
  // A word of a switch (mfa_enabled): a truth value after it is no secret.
  bool isSwitch = false;
  bool endsWithOutcome = false;
  // The last word names a credential itself ("--api-key", not "--token-file").
  bool lastWordCredential = false;
  QStringView lastWord;
};

bool equalsAsciiFolded(QStringView text, std::string_view lower) {
  return text.size() == qsizetype(lower.size()) && keyWordAt(text, 0, lower);
}

template <size_t N>
bool isOneOfWords(QStringView word, const std::string_view (&words)[N]) {
  for (const std::string_view known : words)
    if (equalsAsciiFolded(word, known)) return true;
  return false;
}

bool pairedWithWordBefore(QStringView before, QStringView word) {
  for (const auto& [first, second] : kPairedWords)
    if (equalsAsciiFolded(before, first) && equalsAsciiFolded(word, second)) return true;
  return false;
}

// `wordBefore`: the last word of the key before this one, where only blanks stand between.
KeySense senseOfKey(QStringView key, bool afterOutcome, QStringView wordBefore) {
  KeySense sense;
  bool outcome = afterOutcome;
  // "keyCode", "key_code": a keyboard's key, read as the one word it is, so the "key" before
  // the code names no credential.
  QStringView previous;
  QStringView before = wordBefore;
  bool credentialBeforePrevious = false;
  forEachKeyWord(key, [&](QStringView word) {
    const bool keyboard = equalsAsciiFolded(previous, "key") && equalsAsciiFolded(word, "code");
    const bool paired = pairedWithWordBefore(before, word);
    previous = word;
    before = word;
    sense.lastWord = word;
    if (isOneOfWords(word, kMeasureWords)) sense.measure = true;
    if (isOneOfWords(word, kSwitchWords)) sense.isSwitch = true;
    sense.lastWordCredential = false;
    if (keyboard) {
      sense.credential = credentialBeforePrevious;
      outcome = false;
      return;
    }
    credentialBeforePrevious = sense.credential;
    const WordSense read = isAsciiDigit(word[0]) || isOneOfWords(word, kOrdinaryWords)
                               ? WordSense{}
                               : senseOfWord(word, outcome);
    sense.credential = sense.credential || read.credential || paired;
    sense.lastWordCredential = read.credential || paired;
    sense.plural = sense.plural || read.plural;
    outcome = read.endsWithOutcome;
  });
  sense.endsWithOutcome = outcome;
  return sense;
}

// The app's own session id: a UUID under "session_id" (or "sessionId", "app_session_id"), as
// every line's context and the manifest carry it. A session's secret has another key
// (session, sessionid, session_key, session_token) or another form.
bool isTheSessionIdKey(QStringView key) {
  for (const char16_t* name : {u"session_id", u"app_session_id", u"SESSION_ID", u"APP_SESSION_ID",
                               u"sessionId", u"SessionId", u"appsessionId", u"appSessionId"})
    if (key == QStringView(name)) return true;
  return false;
}

bool isUuid(QStringView text) {
  if (text.size() != 36) return false;
  for (qsizetype i = 0; i < 36; ++i) {
    const QChar c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != u'-' : !(isAsciiDigit(c) || (asciiLower(c) >= u'a' && asciiLower(c) <= u'f')))
      return false;
  }
  return true;
}

bool isSeparator(QChar c) {
  return c == u':' || c == u'=' || c == u'：';
}

bool isOneOf(QChar c, std::u16string_view set) {
  return c.unicode() && set.find(c.unicode()) != std::u16string_view::npos;
}

// ---------------------------------------------------------------------------------------------
// Values.

// The kinds of value a label may have: quoted, each read to the unescaped quote of its kind;
// unquoted; a personal number.
enum ValueKind {
  escapedQuoted,  // \"…\": a JSON text inside a JSON line, its own quotes escaped twice
  doubleQuoted,
  singleQuoted,
  curlyDoubleQuoted,  // “…”
  cornerQuoted,       // 「…」
  whiteCornerQuoted,  // 『…』
  curlySingleQuoted,  // ‘…’
  unquoted,
  numberValue,
  valueKindCount,
};

// The values of one reading, each kind scanned once however many labels point into it.
class Values {
 public:
  Values(const TextRuns& runs, QList<Span>& spans)
      : runs_(runs), spans_(spans), ends_(valueKindCount, StepEnds(runs.size())) {}

  // The value at `at` after a separator, quoted or not: a quoted value is masked whole, blanks
  // and other quotes and all; an unquoted one runs to the end of the line, of the JSON text it
  // sits in, an escaped line break or a query's next parameter.
  void quotedOrNot(qsizetype at, bool theSessionIdKey) {
    quoted(at, theSessionIdKey);
    if (startsUnquoted(at)) add(at, end(unquoted, at), theSessionIdKey);
  }

  // Whether a quoted value starts at `at` (and is added).
  bool quoted(qsizetype at, bool theSessionIdKey = false) {
    const QChar c = runs_.at(at);
    const QChar next = runs_.at(at + 1);
    if (c == u'\\' && next == u'"') return add(at + 2, end(escapedQuoted, at + 2), theSessionIdKey);
    if (c == u'"') return add(at + 1, end(doubleQuoted, at + 1), theSessionIdKey);
    if (c == u'\'' || (c == u'\\' && next == u'\'')) {
      const qsizetype body = c == u'\'' ? at + 1 : at + 2;
      return add(body, end(singleQuoted, body), theSessionIdKey);
    }
    if (c == u'“') return add(at + 1, end(curlyDoubleQuoted, at + 1), theSessionIdKey);
    if (c == u'「') return add(at + 1, end(cornerQuoted, at + 1), theSessionIdKey);
    if (c == u'『') return add(at + 1, end(whiteCornerQuoted, at + 1), theSessionIdKey);
    if (c == u'‘') return add(at + 1, end(curlySingleQuoted, at + 1), theSessionIdKey);
    return false;
  }

  bool startsUnquoted(qsizetype at) const {
    const QChar c = runs_.at(at);
    if (at >= runs_.size() || runs_.is(TextRuns::blank, c) || isOneOf(c, u"\"'“「『‘"))
      return false;
    return !(c == u'\\' && isOneOf(runs_.at(at + 1), u"\"'"));
  }

  bool unquotedValue(qsizetype at) {
    return startsUnquoted(at) && add(at, end(unquoted, at), false);
  }

  // A personal number after its label: letters and digits, joined by single dashes, dots or
  // underscores or by blanks, holding four digits in a row.
  bool number(qsizetype at) {
    if (!isAsciiAlnum(runs_.at(at))) return false;
    const qsizetype last = end(numberValue, at);
    const qsizetype digits = runs_.fourDigitsEnd(at);
    return digits >= 0 && digits <= last && add(at, last, false);
  }

 private:
  // Where a value of `kind` that starts at `from` ends.
  qsizetype end(ValueKind kind, qsizetype from) {
    return ends_[kind].from(from, [this, kind](qsizetype at) { return step(kind, at); });
  }
  // Whether the value [start, end) is one: it holds a character, and is not the app's own
  // session id.
  bool add(qsizetype start, qsizetype end, bool theSessionIdKey) {
    if (start >= end) return false;
    if (theSessionIdKey && isUuid(QStringView(runs_.text()).mid(start, end - start))) return true;
    spans_.append({start, end});
    return true;
  }

  bool plain(qsizetype at, char16_t quote) const {
    return at < runs_.size() && !isOneOf(runs_.at(at), std::u16string_view(&quote, 1)) &&
           !isOneOf(runs_.at(at), u"\\\r\n");
  }

  // Where an unquoted value stops before `at`: a query's next parameter, an escaped line
  // break, the end of the JSON text it sits in.
  bool unquotedStopsAt(qsizetype at) const {
    const QChar c = runs_.at(at);
    if (c == u'&') {
      const qsizetype key = runs_.runEnd(TextRuns::key, at + 1);
      if (key > at + 1 && runs_.at(key) == u'=') return true;
    }
    if (c == u'\\' && isOneOf(runs_.at(at + 1), u"nr")) return true;
    const qsizetype close = runs_.runEnd(TextRuns::blank, at);
    if (isOneOf(runs_.at(close), u",}]")) {
      const qsizetype next = runs_.runEnd(TextRuns::blank, close + 1);
      if (next >= runs_.size() || isOneOf(runs_.at(next), u"\"{[,}]")) return true;
    }
    return false;
  }

  // A quote inside an unquoted value ends it where JSON would go on after it.
  bool quoteEndsValue(qsizetype at) const {
    const qsizetype next = runs_.runEnd(TextRuns::blank, at + 1);
    return next >= runs_.size() || isOneOf(runs_.at(next), u",}]:");
  }

  qsizetype step(ValueKind kind, qsizetype at) const {
    const QChar c = runs_.at(at);
    const auto closedBy = [&](char16_t closer) {
      return isOneOf(c, std::u16string_view(&closer, 1)) || isOneOf(c, u"\r\n") ? -1 : at + 1;
    };
    switch (kind) {
      case escapedQuoted:
        // \\\" and \\\\ inside stand for the text's own quote and backslash.
        if (c == u'\\' && runs_.at(at + 1) == u'\\' && at + 2 < runs_.size()) {
          const QChar third = runs_.at(at + 2);
          if (third == u'\\' && at + 3 < runs_.size() && isOneOf(runs_.at(at + 3), u"\\\""))
            return at + 4;
          if (plain(at + 2, u'"')) return at + 3;
        }
        if (c == u'\\' && plain(at + 1, u'"')) return at + 2;
        return plain(at, u'"') ? at + 1 : -1;
      case doubleQuoted:
      case singleQuoted:
        if (c == u'\\' && at + 1 < runs_.size() && !isOneOf(runs_.at(at + 1), u"\r\n"))
          return at + 2;
        return plain(at, kind == doubleQuoted ? u'"' : u'\'') ? at + 1 : -1;
      case curlyDoubleQuoted:
        return closedBy(u'”');
      case cornerQuoted:
        return closedBy(u'」');
      case whiteCornerQuoted:
        return closedBy(u'』');
      case curlySingleQuoted:
        return closedBy(u'’');
      case unquoted:
        if (unquotedStopsAt(at) || isOneOf(c, u"\r\n")) return -1;
        if (c == u'\\')
          return at + 1 < runs_.size() && !isOneOf(runs_.at(at + 1), u"\r\n") ? at + 2 : -1;
        if (c == u'"' && quoteEndsValue(at)) return -1;
        return at + 1;
      case numberValue: {
        if (isAsciiAlnum(c)) return at + 1;
        const qsizetype joined =
            isOneOf(c, u"-._") ? at + 1 : runs_.runEnd(TextRuns::spaceOrTab, at);
        return joined > at && isAsciiAlnum(runs_.at(joined)) ? joined : -1;
      }
      case valueKindCount:
        break;
    }
    return -1;
  }

  const TextRuns& runs_;
  QList<Span>& spans_;
  std::vector<StepEnds> ends_;
};

// ---------------------------------------------------------------------------------------------
// Labels.

// The length of a label's own closing quote at `at`, before its colon: ASCII (maybe escaped),
// ”, 」, 』, ’.
qsizetype closerLength(const TextRuns& runs, qsizetype at) {
  if (runs.at(at) == u'\\' && isOneOf(runs.at(at + 1), u"\"'")) return 2;
  return isOneOf(runs.at(at), u"\"'”」』’") ? 1 : 0;
}

class LabelScan {
 public:
  LabelScan(const TextRuns& runs, QList<Span>& spans, bool* valueOnNextLine)
      : runs_(runs), spans_(spans), values_(runs, spans), valueOnNextLine_(valueOnNextLine) {}

  void run() {
    latinKeys();
    // Each label by the characters it can start with, so most characters are passed at once.
    for (qsizetype at = 0; at < runs_.size(); ++at) {
      const char16_t c = runs_.at(at).unicode();
      const char16_t lower = c | 0x20;
      // Chinese, Japanese and Korean labels, and Cyrillic ones.
      if (c >= 0x3000 || (c >= 0x400 && c < 0x500)) {
        const qsizetype chinese = chineseLabelEnd(at);
        if (chinese > at) afterChineseLabel(chinese);
      }
      if (c >= 0x4E00 || lower == u'p' || lower == u'i' || lower == u'b' || lower == u'c' ||
          lower == u's')
        for (const qsizetype label : numberLabelEnds(at)) afterNumberLabel(label);
    }
  }

 private:
  // key=value, key: value, "key": value, "Pass Word: x", "Password for bob: x", with the words
  // of the key read for a credential; a key in a Chinese sentence ("token为…", "OTP码："), a
  // command line's option ("--password x").
  void latinKeys() {
    qsizetype previousEnd = -1;
    bool previousOutcome = false;
    QStringView previousLastWord;
    for (qsizetype start = 0; start < runs_.size();) {
      if (!runs_.is(TextRuns::key, start)) {
        ++start;
        continue;
      }
      const qsizetype end = runs_.runEnd(TextRuns::key, start);
      // The key before it across blanks, or a form's '+' ("seed+phrase=…").
      const bool afterBlanks =
          previousEnd >= 0 && (runs_.runEnd(TextRuns::spaceOrTab, previousEnd) == start ||
                               (runs_.at(previousEnd) == u'+' && previousEnd + 1 == start));
      const bool afterOutcome = previousOutcome && afterBlanks;
      const QStringView key = QStringView(runs_.text()).mid(start, end - start);
      const KeySense sense =
          senseOfKey(key, afterOutcome, afterBlanks ? previousLastWord : QStringView());
      if (sense.credential || sense.plural) afterKey(key, end, sense);
      if (sense.credential) {
        inSentence(key, end, afterOutcome);
        inChineseSentence(key, end);
        optionArgument(key, end, sense);
      }
      previousEnd = end;
      previousOutcome = sense.endsWithOutcome;
      previousLastWord = sense.lastWord;
      start = end;
    }
  }

  // A plural or a measure names a count where its value is a number, a switch a truth value.
  void afterKey(QStringView key, qsizetype keyEnd, const KeySense& sense) {
    const bool countable = !sense.credential || sense.measure;
    // Words may follow the key before its colon ("Password for bob:"); blanks may stand among
    // them ("Pass Word:").
    const qsizetype phraseEnd = runs_.runEnd(TextRuns::keyPhrase, keyEnd);
    const bool phrase = runs_.runEnd(TextRuns::spaceOrTab, keyEnd) < phraseEnd;
    const qsizetype separator =
        runs_.runEnd(TextRuns::blank, phraseEnd + closerLength(runs_, phraseEnd));
    if (!isSeparator(runs_.at(separator))) return;
    // "token expired at 10:00": a time, not a colon.
    if (phrase && runs_.at(separator) == u':' && isAsciiDigit(runs_.at(separator - 1)) &&
        isAsciiDigit(runs_.at(separator + 1)))
      return;
    const qsizetype value = runs_.runEnd(TextRuns::blank, separator + 1);
    if (value >= runs_.size()) {
      *valueOnNextLine_ = true;
      return;
    }
    if (countable && isCount(value)) return;
    if (sense.isSwitch && isTruthValue(value)) return;
    values_.quotedOrNot(value, !phrase && isTheSessionIdKey(key));
    // A cookie header is masked whole, its own parameters and all.
    if (!phrase && (equalsAsciiFolded(key, "cookie") || equalsAsciiFolded(key, "set-cookie"))) {
      const qsizetype body = value + closerLength(runs_, value);
      const qsizetype end = runs_.runEnd(TextRuns::notQuoteOrBreak, body);
      if (end > body) spans_.append({body, end});
    }
  }

  // A number, maybe quoted, standing alone ("sessions: 4", "keys: 3 loaded").
  bool isCount(qsizetype at) const {
    const qsizetype number = at + (isOneOf(runs_.at(at), u"\"'") ? 1 : 0);
    const qsizetype end = runs_.runEnd(TextRuns::digit, number);
    return end > number && !runs_.is(TextRuns::alnum, end) && runs_.at(end) != u'.';
  }

  // A truth value, maybe quoted, standing alone: true, false, yes, no, on, off, 0, 1.
  bool isTruthValue(qsizetype at) const {
    const qsizetype word = at + (isOneOf(runs_.at(at), u"\"'") ? 1 : 0);
    const qsizetype end = runs_.runEnd(TextRuns::alnum, word);
    if (runs_.at(end) == u'.' || runs_.at(end) == u'-') return false;
    const QStringView value = QStringView(runs_.text()).mid(word, end - word);
    for (const std::string_view truth : {"true", "false", "yes", "no", "on", "off", "0", "1"})
      if (equalsAsciiFolded(value, truth)) return true;
    return false;
  }

  // A Latin label in a Chinese sentence: joined to 码 ("OTP码", "MFA 码") it is a Chinese label;
  // followed by 为/是 ("token为abc123") its value is said as after one, so "token为空" stays. A
  // lone code or key said so is an outcome or a map's key ("返回code为0", "缓存key为user_1").
  void inChineseSentence(QStringView key, qsizetype keyEnd) {
    const qsizetype next = runs_.runEnd(TextRuns::spaceOrTab, keyEnd);
    if (runs_.at(next) == u'码') {
      afterChineseLabel(next + 1);
    } else if (isOneOf(runs_.at(next), u"为是") && !equalsAsciiFolded(key, "code") &&
               !equalsAsciiFolded(key, "key")) {
      ValuesTaken taken;
      valueAfterChineseLabel(runs_.runEnd(TextRuns::blank, next + 1), true, taken);
    }
  }

  // A command line's option naming a credential ("--password hunter2", "--api-key 'a b'"): its
  // value is the next argument, quoted or up to a blank. An option another follows
  // ("--password-stdin -u bob") or whose last word names something else ("--token-file") has none.
  void optionArgument(QStringView key, qsizetype keyEnd, const KeySense& sense) {
    if (!key.startsWith(u"--") || !sense.lastWordCredential ||
        !runs_.is(TextRuns::spaceOrTab, keyEnd))
      return;
    const qsizetype value = runs_.runEnd(TextRuns::spaceOrTab, keyEnd);
    if (value >= runs_.size() || runs_.at(value) == u'-') return;
    if (values_.quoted(value)) return;
    const qsizetype end = runs_.runEnd(TextRuns::notBlank, value);
    if (end > value) spans_.append({value, end});
  }

  // "your code is 123456": a code or password said in a sentence, when it holds a digit.
  void inSentence(QStringView key, qsizetype keyEnd, bool afterOutcome) {
    bool named = false;
    for (const std::string_view word : {"code", "passcode", "password", "pin", "otp"})
      named = named || equalsAsciiFolded(key, word);
    const qsizetype verb = runs_.runEnd(TextRuns::blank, keyEnd);
    if (!named || afterOutcome || verb == keyEnd) return;
    const qsizetype verbEnd = runs_.startsWith(verb, u"is", true)    ? verb + 2
                              : runs_.startsWith(verb, u"was", true) ? verb + 3
                                                                     : -1;
    if (verbEnd < 0) return;
    qsizetype value = runs_.runEnd(TextRuns::blank, verbEnd);
    if (runs_.at(value) == u':') value = runs_.runEnd(TextRuns::blank, value + 1);
    const qsizetype end = runs_.runEnd(TextRuns::notSentenceEnd, value);
    for (qsizetype at = value; at < end; ++at) {
      if (isAsciiDigit(runs_.at(at))) {
        spans_.append({value, end});
        return;
      }
    }
  }

  // 验证码, 校验码, 动态码, 授权码, 安全码, 短信码, 确认码, 提取码, 密码, 口令, 令牌, 密钥
  // (and its common spellings 秘钥, 密匙), 私钥; the codes that stand in for a password or open an
  // account (恢复码, 备用码, 激活码, 兑换码), a wallet's 助记词 and a security question's answer
  // (密保答案, 密保问题答案, 安全问题答案; the question itself is none); a password or a code
  // labelled in Japanese (パスワード, 暗証番号, 認証コード, 確認コード, read with simplified
  // characters), Korean (비밀번호, 인증번호) or Russian (пароль, in either case). A blank may stand
  // between a label's characters ("密 码"). A Latin label joined to 码 ("PIN码") is read with the
  // Latin keys. Returns the label's end, or `at` where none starts there.
  qsizetype chineseLabelEnd(qsizetype at) const {
    static const std::u16string_view labels[] = {
        u"验证码",     u"校验码",   u"动态码",     u"授权码",     u"安全码",       u"短信码",
        u"确认码",     u"提取码",   u"密码",       u"口令",       u"令牌",         u"密钥",
        u"秘钥",       u"密匙",     u"秘匙",       u"私钥",       u"恢复码",       u"备用码",
        u"激活码",     u"兑换码",   u"助记词",     u"密保答案",   u"密保问题答案", u"安全问题答案",
        u"パスワード", u"暗证番号", u"认证コード", u"确认コード", u"비밀번호",     u"인증번호",
        u"пароль"};
    const auto holds = [this](qsizetype at, char16_t c) {
      return runs_.at(at).toLower() == QChar(c);
    };
    for (const std::u16string_view label : labels) {
      qsizetype end = at;
      bool whole = true;
      for (size_t k = 0; k < label.size() && whole; ++k) {
        if (k > 0 && runs_.is(TextRuns::blank, end) && holds(end + 1, label[k])) ++end;
        whole = holds(end, label[k]);
        ++end;
      }
      if (whole) return end;
    }
    return at;
  }

  // The kinds of value after a label, each taken from the first reading of what follows the
  // label that gives one, in the order a pattern tries them (each optional part taken first):
  // "“密码”：“a b”" masks what the quotes hold, not the colon between.
  struct ValuesTaken {
    bool quoted = false;
    bool afterColon = false;
    bool bare = false;
  };

  // After a Chinese label: its closing quote, a note in brackets ("密码（初始）"), 为 or 是; then a
  // quoted value, a colon of either width and any text, or, without one, only a value that
  // starts with a Latin letter, a digit or a sign, so "验证码已发送" and "密码错误" stay.
  void afterChineseLabel(qsizetype labelEnd) {
    ValuesTaken taken;
    std::vector<qsizetype> closed;
    if (const qsizetype closer = closerLength(runs_, labelEnd)) closed.push_back(labelEnd + closer);
    closed.push_back(labelEnd);
    for (const qsizetype afterCloser : closed) {
      std::vector<qsizetype> noted;
      const qsizetype open = runs_.runEnd(TextRuns::blank, afterCloser);
      if (isOneOf(runs_.at(open), u"(（")) {
        const qsizetype close = runs_.runEnd(TextRuns::notBracketOrBreak, open + 1);
        if (isOneOf(runs_.at(close), u")）")) noted.push_back(close + 1);
      }
      noted.push_back(afterCloser);
      for (const qsizetype afterNote : noted) {
        const qsizetype said = runs_.runEnd(TextRuns::blank, afterNote);
        if (isOneOf(runs_.at(said), u"为是"))
          valueAfterChineseLabel(runs_.runEnd(TextRuns::blank, said + 1), true, taken);
        valueAfterChineseLabel(said, false, taken);
      }
    }
  }

  void valueAfterChineseLabel(qsizetype at, bool said, ValuesTaken& taken) {
    const bool colon = isSeparator(runs_.at(at));
    const qsizetype afterColon = colon ? runs_.runEnd(TextRuns::blank, at + 1) : at;
    if (!taken.quoted) taken.quoted = (colon && values_.quoted(afterColon)) || values_.quoted(at);
    if (colon) {
      if (afterColon >= runs_.size()) *valueOnNextLine_ = true;
      if (!taken.afterColon) taken.afterColon = values_.unquotedValue(afterColon);
      return;
    }
    if (said && at >= runs_.size()) *valueOnNextLine_ = true;
    const QChar c = runs_.at(at);
    if (!taken.bare && c.unicode() > u' ' && c.unicode() <= u'~' && !isOneOf(c, u"\\\"',;:=&})]("))
      taken.bare = values_.unquotedValue(at);
  }

  // What names a personal number: 身份证号, 证件号码, 护照 and the other travel and identity
  // papers (通行证, 台胞证, 回乡证, 居住证, 军官证, 驾驶证), 银行卡, 卡号, 社保, an ID card's, a
  // passport's or a social security number's English name. Returns where each reading of a
  // label at `at` ends.
  QVarLengthArray<qsizetype, 8> numberLabelEnds(qsizetype at) const {
    QVarLengthArray<qsizetype, 8> ends;
    static const std::u16string_view names[] = {
        u"身份证", u"证件",   u"护照",     u"通行证",   u"台胞证", u"回乡证", u"居住证",
        u"军官证", u"驾驶证", u"驾照",     u"银行卡",   u"信用卡", u"储蓄卡", u"借记卡",
        u"社保卡", u"社保号", u"社会保障", u"银行账户", u"银行账号"};
    for (const std::u16string_view name : names) {
      if (!runs_.startsWith(at, name)) continue;
      const qsizetype end = at + qsizetype(name.size());
      ends.push_back(end);
      if (runs_.at(end) == u'号') ends.push_back(end + 1);
      if (runs_.at(end) == u'号' && runs_.at(end + 1) == u'码') ends.push_back(end + 2);
    }
    if (runs_.startsWith(at, u"卡号")) {
      ends.push_back(at + 2);
      if (runs_.at(at + 2) == u'码') ends.push_back(at + 3);
    }
    if (!runs_.is(TextRuns::word, at - 1)) {
      const auto word = [&](qsizetype from, std::u16string_view text) {
        return runs_.startsWith(from, text, true) ? from + qsizetype(text.size()) : -1;
      };
      // "id card", "id_card", "idcard": the joint is one '_', ' ' or '-', or none.
      const auto joined = [&](qsizetype from) {
        QVarLengthArray<qsizetype, 2> after = {from};
        if (isOneOf(runs_.at(from), u"_ -")) after.push_back(from + 1);
        return after;
      };
      QVarLengthArray<qsizetype, 8> found;
      if (const qsizetype end = word(at, u"passport"); end > 0) found.push_back(end);
      if (const qsizetype end = word(at, u"ssn"); end > 0) found.push_back(end);
      for (const std::u16string_view first : {u"id", u"bank"})
        if (const qsizetype end = word(at, first); end > 0)
          for (const qsizetype next : joined(end))
            if (const qsizetype card = word(next, u"card"); card > 0) found.push_back(card);
      if (const qsizetype card = word(at, u"card"); card > 0)
        for (const qsizetype next : joined(card))
          for (const std::u16string_view what : {u"no", u"num", u"number"})
            if (const qsizetype end = word(next, what); end > 0) found.push_back(end);
      for (const qsizetype end : found)
        if (!isAsciiAlnum(runs_.at(end))) ends.push_back(end);
    }
    return ends;
  }

  // The number after its label, maybe after 为/是 and a colon: masked whatever its check digits
  // say, since the label says what it is.
  void afterNumberLabel(qsizetype labelEnd) {
    const qsizetype plain = runs_.runEnd(TextRuns::blank, labelEnd);
    std::vector<qsizetype> said;
    if (isOneOf(runs_.at(plain), u"为是")) said.push_back(runs_.runEnd(TextRuns::blank, plain + 1));
    said.push_back(plain);
    for (const qsizetype at : said) {
      if (isSeparator(runs_.at(at))) {
        const qsizetype value = runs_.runEnd(TextRuns::blank, at + 1);
        if (value >= runs_.size()) *valueOnNextLine_ = true;
        if (values_.number(value)) return;
      }
      if (values_.number(at)) return;
    }
  }

  const TextRuns& runs_;
  QList<Span>& spans_;
  Values values_;
  bool* valueOnNextLine_;
};

}  // namespace

void SecretLabels::find(const TextRuns& text, QList<SecretShapes::Span>& spans,
                        bool* valueOnNextLine) {
  LabelScan(text, spans, valueOnNextLine).run();
}

bool SecretLabels::namesValue(const QString& name, const QString& value) {
  const QString line =
      QStringLiteral("\"") + name + QStringLiteral("\":\"") + value + QStringLiteral("\"");
  const qsizetype valueStart = name.size() + 4;
  const TextRuns runs(line);
  QList<SecretShapes::Span> spans;
  bool valueOnNextLine = false;
  LabelScan(runs, spans, &valueOnNextLine).run();
  for (const SecretShapes::Span& span : spans)
    if (span.start == valueStart && span.end > span.start) return true;
  return false;
}
