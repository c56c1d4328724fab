#include "chat/render/ChatMarkdownView.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/render/MarkdownTheme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QToolTip>

#include <optional>

#include <gtest/gtest.h>

namespace {

struct LinkCase {
  const char* href;
  MarkdownLinkAction action;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.href;
}

class MarkdownLinkPolicyTest : public testing::TestWithParam<LinkCase> {};

TEST_P(MarkdownLinkPolicyTest, OnlyWebAndMailOpen) {
  EXPECT_EQ(MarkdownLinkPolicy::actionFor(QUrl(QString::fromUtf8(GetParam().href))),
            GetParam().action);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownLinkPolicyTest,
    testing::Values(LinkCase{"https://a.com/x", MarkdownLinkAction::openExternally},
                    LinkCase{"HTTP://A.com", MarkdownLinkAction::openExternally},
                    LinkCase{"mailto:ops@a.com", MarkdownLinkAction::openExternally},
                    LinkCase{"velto://session/1", MarkdownLinkAction::route},
                    LinkCase{"file:///etc/passwd", MarkdownLinkAction::refuse},
                    LinkCase{"javascript:alert(1)", MarkdownLinkAction::refuse},
                    LinkCase{"smb://host/share", MarkdownLinkAction::refuse},
                    LinkCase{"https://", MarkdownLinkAction::refuse},
                    LinkCase{"/relative/path", MarkdownLinkAction::refuse},
                    LinkCase{"velto-code-copy:0", MarkdownLinkAction::copyCode}));

TEST(ChatMarkdownViewTest, ActivatesLinksThroughTheirHooks) {
  MarkdownRenderCache cache;
  ChatMarkdownView view;
  view.setPrepared(cache.prepared(
      QStringLiteral("[网页](https://a.com) [会话](velto://session/1) [文件](file:///etc/passwd)"),
      MarkdownTheme::forDarkMode(false)));
  QList<QUrl> opened;
  view.openExternalURL = [&opened](const QUrl& url) { opened.append(url); };
  QSignalSpy routed(&view, &ChatMarkdownView::routeRequested);

  const QList<MarkdownLink>& links = view.prepared().selectableAttributed->links();
  ASSERT_EQ(links.size(), 3);
  for (const MarkdownLink& link : links) view.activateLink(link.url);

  EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://a.com"))});
  ASSERT_EQ(routed.size(), 1);
  EXPECT_EQ(routed.first().first().toUrl(), QUrl(QStringLiteral("velto://session/1")));
}

TEST(ChatMarkdownViewTest, ClickOnALinkOpensIt) {
  MarkdownRenderCache cache;
  ChatMarkdownView view;
  view.setPrepared(cache.prepared(QStringLiteral("[网页链接](https://a.com)"),
                                  MarkdownTheme::forDarkMode(false)));
  view.resize(300, view.heightForWidth(300));
  QList<QUrl> opened;
  view.openExternalURL = [&opened](const QUrl& url) { opened.append(url); };
  const QPointF onLink(10, view.height() / 2.0);
  ASSERT_EQ(view.anchorAt(onLink), QStringLiteral("https://a.com"));
  QMouseEvent press(QEvent::MouseButtonPress, onLink, onLink, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, onLink, onLink, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(&view, &press);
  QCoreApplication::sendEvent(&view, &release);
  EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://a.com"))});
}

TEST(ChatMarkdownViewTest, CopyLabelCopiesItsCodeBlock) {
  MarkdownRenderCache cache;
  ChatMarkdownView view;
  view.setPrepared(cache.prepared(QStringLiteral("```sh\necho 1\n```\n\n```\nsecond\n```"),
                                  MarkdownTheme::forDarkMode(true)));
  QSignalSpy copied(&view, &ChatMarkdownView::codeCopied);
  EXPECT_EQ(view.activateLink(QStringLiteral("velto-code-copy:1")), MarkdownLinkAction::copyCode);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("second"));
  EXPECT_EQ(view.activateLink(QStringLiteral("velto-code-copy:7")), MarkdownLinkAction::refuse);
  EXPECT_EQ(copied.size(), 1);
}

TEST(ChatMarkdownViewTest, TheCopyLabelExplainsItselfOnHover) {
  MarkdownRenderCache cache;
  ChatMarkdownView view;
  view.setPrepared(
      cache.prepared(QStringLiteral("```\ncode\n```"), MarkdownTheme::forDarkMode(false)));
  view.resize(400, view.heightForWidth(400));
  view.show();
  std::optional<QPoint> onLabel;
  for (int y = 0; y < view.height() && !onLabel; ++y)
    for (int x = view.width() - 1; x >= 0 && !onLabel; --x)
      if (view.anchorAt(QPointF(x, y)) == QStringLiteral("velto-code-copy:0"))
        onLabel = QPoint(x, y);
  ASSERT_TRUE(onLabel);
  const auto hover = [&view](QPoint at) {
    QHelpEvent help(QEvent::ToolTip, at, view.mapToGlobal(at));
    QCoreApplication::sendEvent(&view, &help);
  };

  hover(QPoint(4, view.height() - 4));
  EXPECT_FALSE(QToolTip::isVisible()) << "the code itself has no tooltip";
  hover(*onLabel);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), QStringLiteral("复制这段代码"));
}

TEST(ChatMarkdownViewTest, CopyLabelReadsCopiedUntilTheFirstClicksTimeEnds) {
  MarkdownRenderCache cache;
  ChatMarkdownView view;
  view.copiedFeedbackMSecs = 20;
  view.setPrepared(
      cache.prepared(QStringLiteral("```\ncode\n```"), MarkdownTheme::forDarkMode(false)));
  QSignalSpy ended(&view, &ChatMarkdownView::copiedFeedbackEnded);
  view.activateLink(QStringLiteral("velto-code-copy:0"));
  view.copiedFeedbackMSecs = 5000;
  view.activateLink(QStringLiteral("velto-code-copy:0"));
  EXPECT_EQ(view.copiedCode(), QList<int>{0});
  ASSERT_TRUE(ended.wait(2000));
  EXPECT_TRUE(view.copiedCode().isEmpty()) << "the first click's reset ends the feedback";
}

}  // namespace
