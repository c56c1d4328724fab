// Copy and paste between spreadsheet pages through the app's private clipboard, bound to the
// signed-in account. A paste polls for about a second, so that it may arrive just after the
// copy from another editor.
#include "office/editor/OfficeEditor.h"

#include "core/Guarded.h"
#include "office/OfficePrivateClipboard.h"

#include <QUuid>

using namespace std::chrono_literals;

namespace {

constexpr int kLookups = 20;

}  // namespace

OfficeOutcome<OfficeDone> OfficeEditor::handlePrivateClipboard(const QJsonObject& payload) {
  if (!privateClipboardSupported_ || !clipboard_ ||
      (kind_ != QLatin1String("xlsx") && kind_ != QLatin1String("csv")))
    return OfficeError{QStringLiteral("当前编辑器未支持内部剪贴板")};
  const QJsonValue requestId = payload.value(QStringLiteral("requestId"));
  if (!requestId.isString() || QUuid::fromString(requestId.toString()).isNull()) return OfficeDone{};
  const QString id = requestId.toString();
  const QJsonValue token = payload.value(QStringLiteral("token"));
  const QString kind = payload.value(QStringLiteral("kind")).toString();
  if (!token.isString() || (kind != QLatin1String("put") && kind != QLatin1String("get"))) {
    replyClipboard(id, {{QStringLiteral("ok"), false},
                        {QStringLiteral("message"), QStringLiteral("内部剪贴板操作无效")}});
    return OfficeDone{};
  }
  if (kind == QLatin1String("get")) {
    lookUpClipboard(id, token.toString(), 0);
    return OfficeDone{};
  }
  const OfficeOutcome<OfficeDone> put = clipboard_->put(
      tenant_ + u'\n' + user_, token.toString(), payload.value(QStringLiteral("data")).toString());
  replyClipboard(id, put.isOk() ? QJsonObject{{QStringLiteral("ok"), true},
                                              {QStringLiteral("data"), QJsonValue()}}
                                : QJsonObject{{QStringLiteral("ok"), false},
                                              {QStringLiteral("message"), put.error().message}});
  return OfficeDone{};
}

void OfficeEditor::lookUpClipboard(const QString& requestId, const QString& token, int lookups) {
  if (!isCurrentAccount() || closed_ || !clipboard_) return;
  const std::optional<QString> found =
      clipboard_->find(tenant_ + u'\n' + user_, token);
  if (found || lookups + 1 >= kLookups) {
    return replyClipboard(requestId, {{QStringLiteral("ok"), true},
                                      {QStringLiteral("data"), found ? QJsonValue(*found)
                                                                     : QJsonValue()}});
  }
  clock_->after(50ms, this, guarded(this, [this, requestId, token, lookups] {
                  lookUpClipboard(requestId, token, lookups + 1);
                }));
}

// One failure reply is tried when the answer itself cannot be delivered.
void OfficeEditor::replyClipboard(const QString& requestId, const QJsonObject& answer) {
  QJsonObject payload = answer;
  payload.insert(QStringLiteral("requestId"), requestId);
  const OfficeOutcome<OfficeDone> sent = send(QStringLiteral("clipboard_private.result"), payload);
  if (sent.isOk() || !answer.value(QStringLiteral("ok")).toBool()) return;
  send(QStringLiteral("clipboard_private.result"),
       {{QStringLiteral("requestId"), requestId},
        {QStringLiteral("ok"), false},
        {QStringLiteral("message"), sent.error().message}});
}
