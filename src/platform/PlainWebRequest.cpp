#include "platform/PlainWebRequest.h"

#include <QUrl>

QNetworkRequest plainWebRequest(const QUrl& url, QNetworkRequest::RedirectPolicy policy) {
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
  return request;
}
