#pragma once

#include "support/TestEnvironment.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

// The pages the callback listener answers with, as the browser shows them.
inline const QByteArray kSuccessPage =
    "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>授权成功</title></head>"
    "<body style=\"text-align:center;padding:50px;font-family:-apple-system\">"
    "<div style=\"color:#4CAF50;font-size:36px\">✓ 授权成功</div>"
    "<div style=\"color:#666\">您可以关闭此页面</div>"
    "<script>setTimeout(()=>window.close(),3000)</script></body></html>";
inline const QByteArray kFailurePage =
    "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>授权失败</title></head>"
    "<body style=\"text-align:center;padding:50px;font-family:-apple-system\">"
    "<div style=\"color:#F44336;font-size:36px\">✗ 授权失败</div>"
    "<div style=\"color:#666\">请重试或联系管理员</div></body></html>";

// What the browser got back from the listener.
struct CallbackPage {
  // Whether an HTTP reply came at all (a closed port gives none).
  bool answered = false;
  int status = 0;
  QByteArray contentType;
  QByteArray connection;
  QByteArray body;
};

// Plays the browser that the authorisation page sends back: real HTTP requests to the
// loopback listener, straight, past any proxy of the environment.
class CallbackBrowser {
 public:
  CallbackBrowser() { manager_.setProxy(QNetworkProxy::NoProxy); }

  // `url` as it is written, its percent-encoding kept.
  CallbackPage request(const QByteArray& url, const QByteArray& method = "GET",
                       const QByteArray& body = {}) {
    QNetworkRequest request(QUrl::fromEncoded(url, QUrl::StrictMode));
    if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
    std::unique_ptr<QNetworkReply> reply(manager_.sendCustomRequest(request, method, body));
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); })) << url.constData();
    CallbackPage page;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    page.answered = status.isValid();
    page.status = status.toInt();
    page.contentType = reply->rawHeader("Content-Type");
    page.connection = reply->rawHeader("Connection");
    page.body = reply->readAll();
    return page;
  }

  // Whether `page` is the success page (or else the failure page) as the listener sends it.
  static void expectPage(const CallbackPage& page, bool success) {
    ASSERT_TRUE(page.answered);
    EXPECT_EQ(page.status, success ? 200 : 400);
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(page.connection, "close");
    EXPECT_EQ(page.body, success ? kSuccessPage : kFailurePage);
  }

 private:
  QNetworkAccessManager manager_;
};
