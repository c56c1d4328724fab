#pragma once

#include "features/expense/PendingInvoice.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The invoice numbers a chat line names, in the order they first appear, each once: runs of
// numeric characters that are plain ASCII decimal integers within 64 bits. A run holding any
// other numeric character (一, ①, ５) counts for nothing.
QList<qint64> parseInvoiceNumbers(const QString& text);

// The expense chat's one request, "reimburse these invoices", read by fixed rules.
namespace ExpenseChatCommands {

// What one line leads to: the user's line as recorded, the assistant's answer and the invoices
// a bill is built from (none: nothing is sent), with the words the answer names them by.
struct Reply {
  QString userText;
  QString answer;
  QStringList invoiceIds;
  QString previewSubject;

  bool operator==(const Reply&) const = default;
};

// The bubble of a bill preview for the invoices `subject` names ("勾选的 2 张发票"): while it is
// built, and once its bill is submitted.
QString previewText(const QString& subject, bool submitted);

// The line trimmed of Unicode white space and line breaks at both ends.
QString trimmedLine(const QString& text);
// None for a blank line; otherwise the answer to it over the pending list and the ticks.
std::optional<Reply> reply(const QString& text, const QList<PendingInvoice>& pending,
                           const QSet<QString>& selectedIds);

}  // namespace ExpenseChatCommands
