#include "core/ServiceReplyBody.h"

#include "core/JsonRead.h"

namespace ServiceReplyBody {

std::optional<QJsonObject> dataObject(const QByteArray& body) {
  const std::optional<QJsonObject> root = JsonRead::parseObject(body);
  return root ? JsonRead::object(*root, QStringLiteral("data")) : std::nullopt;
}

std::optional<QString> failureText(const QByteArray& body) {
  const std::optional<QJsonObject> root = JsonRead::parseObject(body);
  if (!root) return std::nullopt;
  if (auto detail = JsonRead::string(*root, QStringLiteral("detail"))) return detail;
  return JsonRead::string(*root, QStringLiteral("msg"));
}

}  // namespace ServiceReplyBody
