#include "account/OAuthError.h"

DomainError OAuthError::serverError(const QString& message) {
  return {domain, serverErrorCode, message};
}

DomainError OAuthError::invalidURL() {
  return {domain, invalidURLCode, QStringLiteral("Invalid OAuth URL")};
}

DomainError OAuthError::invalidResponse() {
  return {domain, invalidResponseCode, QStringLiteral("Invalid response from server")};
}

DomainError OAuthError::callbackUnavailable(quint16 port) {
  return {domain, callbackUnavailableCode,
          QStringLiteral("无法在本机端口 %1 接收授权回调（端口可能被其他程序占用），"
                         "请关闭占用该端口的程序后重试")
              .arg(port)};
}

DomainError OAuthError::timedOut() {
  return {domain, timedOutCode, QStringLiteral("授权超时：10 分钟内未在浏览器中完成授权，请重试")};
}
