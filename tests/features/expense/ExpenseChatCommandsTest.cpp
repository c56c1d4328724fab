// The chat's one request read by fixed rules: which pending invoices a line names, the answer
// and the invoices a bill is built from.
#include "features/expense/ExpenseChatCommands.h"

#include <gtest/gtest.h>

namespace {

QList<PendingInvoice> fiveInvoices() {
  QList<PendingInvoice> invoices;
  for (int index = 1; index <= 5; ++index)
    invoices.append(PendingInvoice{QStringLiteral("i") + QString::number(index), {}, {}, {}, {}});
  return invoices;
}

const QString kHelp = QStringLiteral(
    "我可以帮你报销发票。右侧勾选发票后点「发起报销」，或直接说「报销第 1、2、3 张」「全部报销」。");
const QString kNoneOfFive = QStringLiteral(
    "没找到对应的发票。右侧共有 5 张待发起发票，请按序号说，比如「报销第 1 张」。");

TEST(ParseInvoiceNumbersTest, ReadsPlainDecimalRunsOnce) {
  const struct {
    QString text;
    QList<qint64> numbers;
  } cases[] = {
      {"报销第 1、2、3 张", {1, 2, 3}},
      {"提交 3、1、3", {3, 1}},
      {"报销 1-3", {1, 3}},
      {"1到3", {1, 3}},
      {"报销第三张", {}},
      {"十二", {}},
      {"第１张", {}},             // a full-width digit is numeric but not plain
      {"12①", {}},               // one run with a circled number is dropped whole
      {"第½张 7", {7}},
      {"007", {7}},
      {"99999999999999999999", {}},  // beyond 64 bits
      {"9223372036854775807", {9223372036854775807LL}},
      {"4\u0301 5", {5}},          // a digit with a combining mark is no plain digit
      {"", {}},
  };
  for (const auto& one : cases)
    EXPECT_EQ(parseInvoiceNumbers(one.text), one.numbers) << one.text.toStdString();
}

TEST(ExpenseChatCommandsTest, LinesChooseInvoicesByTheirRules) {
  const QSet<QString> none;
  const QSet<QString> ticked{"i2", "i4"};
  const struct {
    QString line;
    QSet<QString> selected;
    QString answer;
    QStringList ids;
  } cases[] = {
      {"报销第 1、2、3 张", none, "正在为 第1项、第2项、第3项（共 3 张）生成报销单预览…", {"i1", "i2", "i3"}},
      {"报销第3张", none, "正在为 第1项（共 1 张）生成报销单预览…", {"i3"}},
      {"报销第12张", none, kNoneOfFive, {}},
      {"提交 3、1、3", none, "正在为 第1项、第2项（共 2 张）生成报销单预览…", {"i3", "i1"}},
      {"报销 1-3", none, "正在为 第1项、第2项（共 2 张）生成报销单预览…", {"i1", "i3"}},
      {"报销第三张", none, kNoneOfFive, {}},
      {"报销第 0 张", none, kNoneOfFive, {}},
      {"全部报销第 1 张", none, "正在为 第1项、第2项、第3项、第4项、第5项（共 5 张）生成报销单预览…",
       {"i1", "i2", "i3", "i4", "i5"}},
      {"都报销吧", none, "正在为 第1项、第2项、第3项、第4项、第5项（共 5 张）生成报销单预览…",
       {"i1", "i2", "i3", "i4", "i5"}},
      {"都可以", none, kHelp, {}},
      {"你好", none, kHelp, {}},
      {"报销勾选的发票", none, kNoneOfFive, {}},
      {"发起报销", ticked, "正在为 第1项、第2项（共 2 张）生成报销单预览…", {"i2", "i4"}},
      {"报销勾选的发票", ticked, "正在为 第1项、第2项（共 2 张）生成报销单预览…", {"i2", "i4"}},
      {"报销第 9 张", ticked, "正在为 第1项、第2项（共 2 张）生成报销单预览…", {"i2", "i4"}},
      {"报销第 1 张", ticked, "正在为 第1项（共 1 张）生成报销单预览…", {"i1"}},
  };
  for (const auto& one : cases) {
    const auto reply = ExpenseChatCommands::reply(one.line, fiveInvoices(), one.selected);
    ASSERT_TRUE(reply) << one.line.toStdString();
    EXPECT_EQ(reply->userText, one.line);
    EXPECT_EQ(reply->answer, one.answer) << one.line.toStdString();
    EXPECT_EQ(reply->invoiceIds, one.ids) << one.line.toStdString();
  }
}

TEST(ExpenseChatCommandsTest, BlankLinesAreIgnoredAndLinesAreTrimmed) {
  EXPECT_FALSE(ExpenseChatCommands::reply(QStringLiteral(" \t\n\u3000 "), fiveInvoices(), {}));
  const auto trimmed = ExpenseChatCommands::reply(QStringLiteral("  你好 \n"), fiveInvoices(), {});
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed->userText, "你好");
  const auto empty = ExpenseChatCommands::reply(QStringLiteral("全部报销"), {}, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->answer,
            "没找到对应的发票。右侧共有 0 张待发起发票，请按序号说，比如「报销第 1 张」。");
  EXPECT_TRUE(empty->invoiceIds.isEmpty());
}

}  // namespace
