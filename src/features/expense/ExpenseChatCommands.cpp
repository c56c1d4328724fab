#include "features/expense/ExpenseChatCommands.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <algorithm>

namespace {

// Whether a character's first code point has a Unicode numeric type (decimal, digit, numeric).
bool isNumericCluster(QStringView cluster) {
  if (cluster.isEmpty()) return false;
  const char32_t first = cluster.size() > 1 && cluster[0].isHighSurrogate() &&
                                 cluster[1].isLowSurrogate()
                             ? QChar::surrogateToUcs4(cluster[0], cluster[1])
                             : cluster[0].unicode();
  return u_getIntPropertyValue(UChar32(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// A plain decimal integer of ASCII digits within the signed 64-bit range.
std::optional<qint64> plainInteger(const QString& token) {
  if (!std::all_of(token.begin(), token.end(),
                   [](QChar c) { return c >= u'0' && c <= u'9'; }))
    return std::nullopt;
  bool ok = false;
  const qint64 number = token.toLongLong(&ok, 10);
  return ok ? std::optional(number) : std::nullopt;
}

bool containsAny(const QString& text, std::initializer_list<const char16_t*> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const char16_t* word) { return text.contains(QStringView(word)); });
}

}  // namespace

QList<qint64> parseInvoiceNumbers(const QString& text) {
  QList<qint64> numbers;
  const auto take = [&](const QString& token) {
    if (token.isEmpty()) return;
    if (const auto number = plainInteger(token); number && !numbers.contains(*number))
      numbers.append(*number);
  };
  QString token;
  QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  while (clusters.toNextBoundary() != -1) {
    const qsizetype end = clusters.position();
    const QStringView cluster = QStringView(text).sliced(start, end - start);
    if (isNumericCluster(cluster)) {
      token += cluster;
    } else {
      take(token);
      token.clear();
    }
    start = end;
  }
  take(token);
  return numbers;
}

namespace ExpenseChatCommands {

QString trimmedLine(const QString& text) {
  // QString::trimmed removes exactly the Unicode white space, line breaks included.
  return text.trimmed();
}

std::optional<Reply> reply(const QString& text, const QList<PendingInvoice>& pending,
                           const QSet<QString>& selectedIds) {
  Reply reply{trimmedLine(text), {}, {}};
  if (reply.userText.isEmpty()) return std::nullopt;
  const QString& line = reply.userText;
  if (!containsAny(line, {u"报销", u"提交", u"发起"})) {
    reply.answer = QStringLiteral(
        "我可以帮你报销发票。右侧勾选发票后点「发起报销」，或直接说「报销第 1、2、3 张」「全部报销」。");
    return reply;
  }
  QStringList chosen;
  if (containsAny(line, {u"全部", u"所有", u"都"})) {
    for (const PendingInvoice& invoice : pending) chosen.append(invoice.invoiceId);
  } else {
    for (const qint64 number : parseInvoiceNumbers(line))
      if (number >= 1 && number <= pending.size()) chosen.append(pending.at(number - 1).invoiceId);
    if (chosen.isEmpty() && !selectedIds.isEmpty())
      for (const PendingInvoice& invoice : pending)
        if (selectedIds.contains(invoice.invoiceId)) chosen.append(invoice.invoiceId);
  }
  if (chosen.isEmpty()) {
    reply.answer = QStringLiteral("没找到对应的发票。右侧共有 ") + QString::number(pending.size()) +
                   QStringLiteral(" 张待发起发票，请按序号说，比如「报销第 1 张」。");
    return reply;
  }
  QStringList labels;
  for (qsizetype k = 1; k <= chosen.size(); ++k)
    labels.append(QStringLiteral("第") + QString::number(k) + QStringLiteral("项"));
  reply.previewSubject = QStringLiteral(" ") + labels.join(QStringLiteral("、")) +
                         QStringLiteral("（共 ") + QString::number(chosen.size()) +
                         QStringLiteral(" 张）");
  reply.answer = previewText(reply.previewSubject, false);
  reply.invoiceIds = chosen;
  return reply;
}

QString previewText(const QString& subject, bool submitted) {
  return submitted ? QStringLiteral("已为") + subject + QStringLiteral("生成报销单预览。")
                   : QStringLiteral("正在为") + subject + QStringLiteral("生成报销单预览…");
}

}  // namespace ExpenseChatCommands
