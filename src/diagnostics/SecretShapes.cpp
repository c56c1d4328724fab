#include "diagnostics/SecretShapes.h"

#include <QDate>
#include <QDir>
#include <QRegularExpression>

#include <optional>

namespace {

// What a family asks of a match before it is a secret, read from the match itself.
enum class Check {
  none,
  // Any value but the app's own session id (a UUID under "session_id", also in the manifest).
  notTheSessionId,
  residentIdentity,  // GB 11643: region, birth date and check digit
  paymentCard,       // an issuer's number range and the Luhn check
  iban,              // ISO 13616: the mod-97 check
};

// A family masks its group named "masked", or else all of its match after its first group.
struct Family {
  QRegularExpression expression;
  Check check = Check::none;
};

QString digitsOf(QStringView text) {
  QString digits;
  for (const QChar c : text)
    if (c.isDigit() || c == u'X' || c == u'x') digits += c.toUpper();
  return digits;
}

// The region codes of mainland China, Taiwan, Hong Kong and Macao that start an identity number.
bool knownRegion(int code) {
  static const int regions[] = {11, 12, 13, 14, 15, 21, 22, 23, 31, 32, 33, 34,
                                35, 36, 37, 41, 42, 43, 44, 45, 46, 50, 51, 52,
                                53, 54, 61, 62, 63, 64, 65, 71, 81, 82, 83, 91};
  for (const int region : regions)
    if (region == code) return true;
  return false;
}

bool residentIdentityChecks(QStringView text) {
  const QString number = digitsOf(text);
  if (number.size() != 18 || !knownRegion(number.left(2).toInt())) return false;
  const QDate born(number.mid(6, 4).toInt(), number.mid(10, 2).toInt(), number.mid(12, 2).toInt());
  if (!born.isValid()) return false;
  static const int weights[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  int sum = 0;
  for (int i = 0; i < 17; ++i) {
    if (!number[i].isDigit()) return false;
    sum += number[i].digitValue() * weights[i];
  }
  return number[17] == QLatin1String("10X98765432").at(sum % 11);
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
bool paymentCardChecks(QStringView text) {
  const QString digits = digitsOf(text);
  if (digits.size() < 13 || digits.size() > 19 || digits.contains(u'X')) return false;
  const int first = digits[0].digitValue();
  const int four = digits.left(4).toInt();
  const bool issuer =
      first == 3 || first == 4 || first == 5 || first == 6 || (four >= 2221 && four <= 2720);
  return issuer && luhnChecks(digits);
}

bool ibanChecks(QStringView text) {
  QString iban;
  for (const QChar c : text)
    if (!c.isSpace()) iban += c;
  if (iban.size() < 15 || iban.size() > 34) return false;
  const QString moved = iban.mid(4) + iban.left(4);
  int remainder = 0;
  for (const QChar c : moved) {
    const int value = c.isDigit() ? c.digitValue() : c.unicode() - u'A' + 10;
    remainder = (value > 9 ? remainder * 100 + value : remainder * 10 + value) % 97;
  }
  return remainder == 1;
}

// The app's own session id: a UUID under "session_id" (or "sessionId", "app_session_id"), as
// every line's context and the manifest carry it. A session's secret has another key
// (session, sessionid, session_key, session_token) or another form.
bool isTheSessionId(const QString& prefix, QStringView value) {
  static const QRegularExpression key(QStringLiteral(
      R"re(^\W*(?:(?:app_)?session_id|(?:APP_)?SESSION_ID|(?:app)?[sS]essionId)\W*$)re"));
  static const QRegularExpression uuid(QStringLiteral(
      "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
  return key.match(prefix).hasMatch() && uuid.match(value.toString()).hasMatch();
}

bool passes(Check check, const QString& prefix, QStringView masked) {
  switch (check) {
    case Check::none:
      return true;
    case Check::notTheSessionId:
      return !isTheSessionId(prefix, masked);
    case Check::residentIdentity:
      return residentIdentityChecks(masked);
    case Check::paymentCard:
      return paymentCardChecks(masked);
    case Check::iban:
      return ibanChecks(masked);
  }
  return true;
}

const QList<Family>& families() {
  static const auto options = QRegularExpression::CaseInsensitiveOption;
  static const QString quote = QStringLiteral(R"re((?:\\?["'])?)re");
  // A label's own closing quote, before its colon: ASCII (maybe escaped), “”, 「」, 『』, ‘’.
  static const QString closer = QStringLiteral(R"re((?:\\?["']|[”」』’])?)re");
  static const QString value = QStringLiteral(R"re([^\s"'\\,;}&]+)re");
  // Any key naming a credential: device_token, refresh_token, X-Api-Key, passwd, pwd, code, a
  // request's sign... A code that names an outcome (exit_code, statusCode, http_code) is a
  // diagnostic, not one.
  static const QString key = QStringLiteral(
      R"re((?<![A-Za-z0-9_.-])(?!(?:[A-Za-z0-9]*[_.-])*(?:exit|status|error|err|return|ret|result|response|http|reason)[_.-]?code(?![A-Za-z0-9_.-])))re"
      R"re((?:[A-Za-z0-9_.-]*(?:token|secret|passw(?:or)?d|pwd|cookie|session|ticket|code|key|auth|signature)[A-Za-z0-9_.-]*)re"
      R"re(|(?:[A-Za-z0-9]+[_.-])*(?:pass|pin|otp|sig|sign)(?:[_.-][A-Za-z0-9]+)*(?![A-Za-z0-9])))re");
  static const QString latinKey = quote + key + closer + QStringLiteral(R"re(\s*[:=：]\s*)re");
  // A Chinese label: a one-time or share code (验证码, 校验码, 动态码, 提取码, ...), a password,
  // 口令, 令牌, 密钥, 私钥; a note in brackets may follow it ("密码（初始）"), then 为/是 and a
  // colon of either width. A blank may stand between a label's characters ("密 码").
  static const QString label =
      QStringLiteral(
          R"re((?:(?:验\s?证|校\s?验|动\s?态|授\s?权|安\s?全|短\s?信|确\s?认|提\s?取|PIN)\s?码|密\s?码|口\s?令|令\s?牌|[密私]\s?钥))re") +
      closer + QStringLiteral(R"re((?:\s*[(（][^()（）\r\n]*[)）])?\s*(?:为|是)?\s*)re");
  static const QString labelKey = label + QStringLiteral(R"re([:=：]?\s*)re");
  // A quoted value by the quote that opened it: an escaped quote (the value sits in a JSON
  // text inside a JSON line, so its own quotes are escaped twice), a plain one, a single one,
  // and the full-width pairs, which have no escapes.
  static const QString quoted[] = {
      QStringLiteral(R"re(\\")(?:\\\\(?:\\\\|\\"|[^\\"\r\n])|\\[^\\"\r\n]|[^\\"\r\n])+)re"),
      QStringLiteral(R"re(")(?:\\[^\r\n]|[^"\\\r\n])+)re"),
      QStringLiteral(R"re(\\?')(?:\\[^\r\n]|[^'\\\r\n])+)re"),
      QStringLiteral(R"re(“)[^”\r\n]+)re"),
      QStringLiteral(R"re(「)[^」\r\n]+)re"),
      QStringLiteral(R"re(『)[^』\r\n]+)re"),
      QStringLiteral(R"re(‘)[^’\r\n]+)re"),
  };
  // An unquoted value runs to the end of the line: the end of the JSON text it sits in, an
  // escaped line break, or a query's next parameter.
  static const QString unquoted =
      QStringLiteral(R"re()(?!\s|\\?["'“「『‘]))re"
                     R"re((?:(?!&[A-Za-z0-9_.-]+=|\\[nr]|\s*[,}\]]\s*(?:["{\[,}\]]|$)))re"
                     R"re((?:\\[^\r\n]|"(?!\s*(?:[,}\]:]|$))|[^"\\\r\n]))+)re");
  // What names a personal number: 身份证号, 证件号码, 护照, 银行卡, 卡号, an ID card's or a
  // passport's English name. Its number is masked whatever its check digits say.
  static const QString numberLabel = QStringLiteral(
      R"re(((?:(?:身份证|证件|护照|银行卡|信用卡|储蓄卡|借记卡|社保卡|银行账户|银行账号)(?:号码|号)?|卡号(?:码)?)re"
      R"re(|(?<![A-Za-z0-9_])(?:passport|id[_ -]?card|bank[_ -]?card|card[_ -]?(?:no|num|number))(?![A-Za-z0-9])))re"
      R"re(\s*(?:为|是)?\s*[:=：]?\s*))re"
      R"re((?=[0-9A-Za-z -]*\d{4})[0-9A-Za-z](?:[0-9A-Za-z]|[ -](?=[0-9A-Za-z]))*)re");
  static const QList<Family> list = [] {
    QList<Family> made = {
        // The user part of any URL, password and all.
        {QRegularExpression(QStringLiteral(R"re((//)[^/\s@"'\\?#]+(?=@))re"))},
        // The whole value after Authorization, whatever its scheme; a Cookie header whole.
        {QRegularExpression(QStringLiteral(R"re(((?<![A-Za-z0-9_-])(?:proxy-)?authorization)re") +
                                quote + QStringLiteral(R"re(\s*[:=]\s*)re") + quote +
                                QStringLiteral(R"re()(?:[A-Za-z][A-Za-z0-9_-]*(?:\s+|%20))?)re") +
                                value,
                            options)},
        {QRegularExpression(QStringLiteral(R"re(((?<![A-Za-z0-9_-])(?:set-)?cookie)re") + quote +
                                QStringLiteral(R"re(\s*[:=]\s*)re") + quote +
                                QStringLiteral(R"re()[^"'\\\r\n]+)re"),
                            options)},
        {QRegularExpression(QStringLiteral(R"re((\bBearer\s+))re") + value, options)},
    };
    // A quoted value is masked whole, blanks and other quotes and all.
    for (const QString& body : quoted) {
      made.append({QRegularExpression(QStringLiteral("(") + latinKey + body, options),
                   Check::notTheSessionId});
      made.append({QRegularExpression(QStringLiteral("(") + labelKey + body, options)});
    }
    made.append({
        // key=value, key: value, "key": value.
        {QRegularExpression(QStringLiteral("(") + latinKey + unquoted, options),
         Check::notTheSessionId},
        // After a Chinese label with a colon any text; without one only a value that starts
        // with a Latin letter, a digit or a sign, so "验证码已发送" and "密码错误" stay.
        {QRegularExpression(
            QStringLiteral("(") + label + QStringLiteral(R"re([:=：]\s*)re") + unquoted, options)},
        {QRegularExpression(QStringLiteral("(") + label +
                                QStringLiteral(R"re((?=[!-~])(?![\\"',;:=&})\](]))re") + unquoted,
                            options)},
        // "your code is 123456": a code or password said in a sentence, when it holds a digit.
        {QRegularExpression(
            QStringLiteral(
                R"re(((?<![A-Za-z0-9_.-])(?<!exit )(?<!status )(?<!error )(?<!return )(?<!result ))re"
                R"re((?<!response )(?<!http )(?<!reason )(?:code|passcode|password|pin|otp)\s+(?:is|was)\s*:?\s*))re"
                R"re((?=[^\s"'\\,;]*\d)[^\s"'\\,;]+)re"),
            options)},
        {QRegularExpression(numberLabel, options)},
        // Secret texts standing alone: a JSON web token, API secrets and this service's access
        // keys; chat bots' and code hosts' tokens by their prefixes and lengths.
        {QRegularExpression(QStringLiteral(
            R"re(()(?<![A-Za-z0-9_-])eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]*)re"))},
        {QRegularExpression(QStringLiteral(R"re((\bsk-)[A-Za-z0-9_-]{6,})re"))},
        {QRegularExpression(QStringLiteral(R"re((\btq_)[A-Za-z0-9]{4}_[A-Za-z0-9_]{6,})re"))},
        {QRegularExpression(
            QStringLiteral(R"re(((?<![A-Za-z0-9])xox[abeoprs]-)[A-Za-z0-9-]{10,})re"))},
        {QRegularExpression(QStringLiteral(R"re(((?<![A-Za-z0-9])gh[opsru]_)[A-Za-z0-9]{20,})re"))},
        {QRegularExpression(
            QStringLiteral(R"re(((?<![A-Za-z0-9])github_pat_)[A-Za-z0-9_]{20,})re"))},
        {QRegularExpression(QStringLiteral(
            R"re(((?<![A-Za-z0-9])gl(?:pat|oas|dt|rt|cbt|ptt|ft|imt|agent|soat)-)[A-Za-z0-9_-]{20,})re"))},
        // The body of an OpenSSH private key ("openssh-key-v1" in base64) without its markers.
        {QRegularExpression(QStringLiteral(R"re(()b3BlbnNzaC1rZXktdjE[A-Za-z0-9+/=]*)re"))},
        // Mainland mobile numbers, with or without +86 and blanks or dashes inside.
        {QRegularExpression(QStringLiteral(
            R"re(()(?<![\d.])(?:\+?86[-\s]?)?1[3-9]\d(?:[-\s]?\d{4}){2}(?![0-9A-Za-z]))re"))},
        // Resident identity numbers (18 characters, maybe in three groups), by their check digit.
        {QRegularExpression(
             QStringLiteral(R"re(()(?<![0-9A-Za-z])\d{6} ?\d{8} ?\d{3}[0-9Xx](?![0-9A-Za-z]))re")),
         Check::residentIdentity},
        // Card numbers as they are written: whole, in fours, 4-6-5 or 6-13.
        {QRegularExpression(QStringLiteral(R"re(()(?<![0-9A-Za-z.])\d{13,19}(?![0-9A-Za-z]))re")),
         Check::paymentCard},
        {QRegularExpression(QStringLiteral(
             R"re(()(?<![0-9A-Za-z.])\d{4}(?:[ -]\d{4}){2,3}(?:[ -]\d{1,4})?(?![0-9A-Za-z]))re")),
         Check::paymentCard},
        {QRegularExpression(QStringLiteral(
             R"re(()(?<![0-9A-Za-z.])(?:\d{4}[ -]\d{6}[ -]\d{4,5}|\d{6}[ -]\d{13})(?![0-9A-Za-z]))re")),
         Check::paymentCard},
        // International bank account numbers, whole or in fours.
        {QRegularExpression(QStringLiteral(
             R"re(()(?<![0-9A-Za-z])[A-Z]{2}\d{2}(?: ?[A-Z0-9]{4}){2,7}(?: ?[A-Z0-9]{1,3})?(?![0-9A-Za-z]))re")),
         Check::iban},
        // E-mail addresses: the mailbox goes, the domain stays. A picture's scale ("icon@2x.png")
        // is no address.
        {QRegularExpression(QStringLiteral(
            R"re((?<![A-Za-z0-9._%+-])(?<masked>[A-Za-z0-9._%+-]+)@(?![0-9]+x\.)(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\.)+[A-Za-z]{2,}(?![A-Za-z0-9-]))re"))},
    });
    return made;
  }();
  return list;
}

// A cloud's access key id (AWS, Alibaba Cloud, Tencent Cloud); on a line that holds one, its
// secret is any standalone run of 30 to 40 key characters.
const QRegularExpression& cloudKeyId() {
  static const QRegularExpression rule(QStringLiteral(
      R"re(((?<![A-Za-z0-9])(?:AKIA|ASIA|LTAI|AKID))(?:(?<=AKIA|ASIA)[A-Z0-9]{16}|(?<=LTAI)[A-Za-z0-9]{12,20}|(?<=AKID)[A-Za-z0-9]{32})(?![A-Za-z0-9]))re"));
  return rule;
}

const QRegularExpression& cloudKeySecret() {
  static const QRegularExpression rule(
      QStringLiteral(R"re((?<![A-Za-z0-9/+=_-])[A-Za-z0-9/+]{30,40}(?![A-Za-z0-9/+=_-]))re"));
  return rule;
}

// A PEM block ("-----BEGIN RSA PRIVATE KEY-----", a certificate, an OpenSSH key): its body up to
// its end marker, or to the end of the text or of the quoted text it sits in (a body is base64
// and header lines, never a quote).
const QRegularExpression& keyBlock() {
  static const QRegularExpression rule(
      QStringLiteral(R"re(-----BEGIN [A-Z][A-Z0-9 ]*-----((?:(?!-----END )[^"])*)(-----END )?)re"));
  return rule;
}

// Where a path ends in a log line: a blank, a quote, a bracket, a query's next parameter.
const QString kPathRest = QStringLiteral(R"re((?:(?!&[A-Za-z0-9_.-]+=)[^\s"'\\,;)\]}>|])*)re");
const QString kPathEnd = QStringLiteral(R"re((?=[/\s"'\\,;:)\]}>|&?#]|$))re");

void findHomes(const QString& text, const QString& home, QList<SecretShapes::Span>& spans) {
  const QString own = QDir::cleanPath(home);
  const bool ownIsHome = !own.isEmpty() && own != QLatin1String("/");
  // Made once per home, not per line: a bundle masks every line of every log with them.
  thread_local std::optional<QString> madeFor;
  thread_local QRegularExpression mine;
  thread_local QRegularExpression others;
  if (madeFor != own) {
    madeFor = own;
    mine = QRegularExpression(QStringLiteral(R"re((?<![\w.~-]))re") +
                              QRegularExpression::escape(own) + kPathEnd);
    const QString ownName = own.startsWith(QLatin1String("/home/")) ? own.mid(6) : QString();
    others = QRegularExpression(QStringLiteral(R"re((?<![\w.~-])/home/)re") +
                                (ownName.isEmpty() || ownName.contains(u'/')
                                     ? QString()
                                     : QStringLiteral("(?!") + QRegularExpression::escape(ownName) +
                                           kPathEnd + QStringLiteral(")")) +
                                QStringLiteral(R"re(([^/\s"'\\]+(?:/)re") + kPathRest +
                                QStringLiteral(")?)"));
  }
  if (ownIsHome) {
    for (auto it = mine.globalMatch(text); it.hasNext();) {
      const QRegularExpressionMatch match = it.next();
      spans.append({match.capturedStart(), match.capturedEnd(), true});
    }
  }
  for (auto it = others.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    spans.append({match.capturedStart(1), match.capturedEnd(1)});
  }
  if (own != QLatin1String("/root")) {
    static const QRegularExpression root(QStringLiteral(R"re((?<![\w.~-])/root/()re") + kPathRest +
                                         QStringLiteral(")"));
    for (auto it = root.globalMatch(text); it.hasNext();) {
      const QRegularExpressionMatch match = it.next();
      spans.append({match.capturedStart(1), match.capturedEnd(1)});
    }
  }
}

}  // namespace

SecretShapes::Found SecretShapes::find(const QString& text, const QString& home,
                                       bool insideKeyBlock) {
  Found found;
  for (const Family& family : families()) {
    const bool named = family.expression.namedCaptureGroups().contains(QStringLiteral("masked"));
    for (auto it = family.expression.globalMatch(text); it.hasNext();) {
      const QRegularExpressionMatch match = it.next();
      const qsizetype start =
          named ? match.capturedStart(QStringLiteral("masked")) : match.capturedEnd(1);
      const qsizetype end =
          named ? match.capturedEnd(QStringLiteral("masked")) : match.capturedEnd();
      if (start >= end) continue;
      if (!passes(family.check, match.captured(1), QStringView(text).mid(start, end - start)))
        continue;
      found.spans.append({start, end});
    }
  }
  QList<qsizetype> keyIds;
  for (auto it = cloudKeyId().globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    found.spans.append({match.capturedEnd(1), match.capturedEnd()});
    keyIds.append(match.capturedStart());
  }
  if (!keyIds.isEmpty()) {
    // The id itself keeps its prefix.
    for (auto it = cloudKeySecret().globalMatch(text); it.hasNext();) {
      const QRegularExpressionMatch match = it.next();
      if (!keyIds.contains(match.capturedStart()))
        found.spans.append({match.capturedStart(), match.capturedEnd()});
    }
  }
  qsizetype from = 0;
  if (insideKeyBlock) {
    const qsizetype end = text.indexOf(QLatin1String("-----END "));
    from = end < 0 ? text.size() : end;
    found.spans.append({0, from});
    found.endsInsideKeyBlock = end < 0;
  }
  for (auto it = keyBlock().globalMatch(text, from); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    found.spans.append({match.capturedStart(1), match.capturedEnd(1)});
    found.endsInsideKeyBlock = !match.hasCaptured(2) && match.capturedEnd(1) == text.size();
  }
  findHomes(text, home, found.spans);
  return found;
}
