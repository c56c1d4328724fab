// The reimbursement form as plain data: reading the service's sections, the value-text rule,
// visibility and required rules, edits, patches, the dependants' cascade and the write-back.
#include "features/expense/BillForm.h"
#include "features/expense/FormValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QJsonObject field(const QString& key, const QJsonValue& value = QStringLiteral(""),
                  QJsonObject extra = {}) {
  extra.insert("key", key);
  extra.insert("label", key + QStringLiteral("名"));
  extra.insert("value", value);
  return extra;
}

QJsonObject sections(const QJsonArray& billFields, const QJsonArray& invoiceRows = {}) {
  return QJsonObject{{"billFields", QJsonObject{{"label", "基本信息"}, {"fields", billFields}}},
                     {"invoiceFields", QJsonObject{{"label", "发票信息"}, {"fields", invoiceRows}}}};
}

QJsonObject dependsOn(const QStringList& parents, QJsonObject options = {}) {
  options.insert("dependsOn", QJsonArray::fromStringList(parents));
  options.insert("type", "remote");
  return QJsonObject{{"widget", "select"}, {"options", options}};
}

// The first field object of a written section (of its first row for a section of rows).
QJsonObject firstField(const QJsonObject& sections, const QString& section, bool rows = false) {
  const QJsonArray fields = sections.value(section).toObject().value("fields").toArray();
  const QJsonValue first = fields.first();
  return rows ? first.toArray().first().toObject() : first.toObject();
}

TEST(FormValueTest, EveryJsonValueHasItsText) {
  const struct {
    QJsonValue value;
    QString text;
  } cases[] = {
      {QJsonValue(), ""},
      {QJsonValue(QJsonValue::Undefined), ""},
      {QStringLiteral("甲"), "甲"},
      {true, "1"},
      {false, "0"},
      {2, "2"},
      {-7, "-7"},
      {3.0, "3"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {1e15, "1000000000000000"},
      {QJsonArray{1}, ""},
      {QJsonObject{{"a", 1}}, ""},
  };
  for (const auto& one : cases)
    EXPECT_EQ(formValueString(one.value), one.text) << QJsonDocument(QJsonArray{one.value}).toJson().constData();
  // A large integer as the service writes it keeps every digit.
  const QJsonValue big = QJsonDocument::fromJson("[9007199254740993]").array().first();
  EXPECT_EQ(formValueString(big), "9007199254740993");
}

TEST(BillFormTest, MissingSectionsGiveDefaultLabelsAndWriteBackEmpty) {
  const BillForm form = BillForm::parse(QJsonObject{{"other", 1}});
  EXPECT_EQ(form.billLabel, "基本信息");
  EXPECT_EQ(form.detailLabel, "费用明细");
  EXPECT_EQ(form.invoiceLabel, "发票信息");
  EXPECT_TRUE(form.billFields.isEmpty());
  const QJsonObject empty{{"label", ""}, {"fields", QJsonArray{}}};
  const QJsonObject written = form.sectionsPayload();
  EXPECT_EQ(written.keys(), (QStringList{"billFields", "detailFields", "invoiceFields"}));
  EXPECT_EQ(written["detailFields"].toObject(),
            (QJsonObject{{"label", "费用明细"}, {"fields", QJsonArray{}}}));
  // An empty label stays empty.
  EXPECT_EQ(BillForm::parse(QJsonObject{{"billFields", empty}}).billLabel, "");
}

TEST(BillFormTest, FieldsReadLenientlyAndRowsDropWhole) {
  const QJsonObject input{
      {"billFields",
       QJsonObject{{"fields", QJsonArray{QJsonObject{{"key", "a"}}, 5,
                                         field("b", 2, {{"editable", "false"}, {"required", 1},
                                                        {"visible", 0}})}}}},
      {"invoiceFields",
       QJsonObject{{"fields", QJsonArray{QJsonArray{field("x")}, QJsonArray{field("y"), 3},
                                         QJsonArray{}, "row"}}}}};
  const BillForm form = BillForm::parse(input);
  ASSERT_EQ(form.billFields.size(), 2);
  const FormField& plain = form.billFields[0];
  EXPECT_EQ(plain.widget, "text");
  EXPECT_TRUE(plain.editable);
  EXPECT_FALSE(plain.required);
  EXPECT_TRUE(plain.visible);
  const FormField& flags = form.billFields[1];
  EXPECT_EQ(flags.value, "2");
  EXPECT_TRUE(flags.editable);  // the text "false" is no flag
  EXPECT_TRUE(flags.required);
  EXPECT_FALSE(flags.visible);
  ASSERT_EQ(form.invoiceRows.size(), 2);  // the row with a number and the non-array are gone
  EXPECT_EQ(form.invoiceRows[0][0].key, "x");
  EXPECT_TRUE(form.invoiceRows[1].isEmpty());
}

TEST(BillFormTest, OptionsAndConditionsRead) {
  const QJsonObject options{
      {"items", QJsonArray{QJsonObject{{"value", 1}}, QJsonObject{{"value", "b"}, {"label", "乙"}}}},
      {"autofill", QJsonObject{{"fetch", "fill"}}},
      {"searchable", true},
      {"dependsOn", QJsonArray{"a", 2}}};
  const FormField read =
      FormField::parse(field("f", "", {{"options", options},
                                       {"visibleWhen", QJsonObject{{"field", "a"},
                                                                   {"value", QJsonArray{true, 2}}}}}));
  ASSERT_TRUE(read.options);
  EXPECT_EQ(read.options->type, "static");
  EXPECT_EQ(read.options->items, (QList<FieldOption>{{"1", "1"}, {"b", "乙"}}));
  EXPECT_EQ(read.options->autofillFetch, "fill");
  EXPECT_TRUE(read.options->searchable);
  EXPECT_TRUE(read.options->dependsOn.isEmpty());  // one element is no text
  ASSERT_TRUE(read.visibleWhen);
  EXPECT_EQ(read.visibleWhen->op, "eq");
  EXPECT_EQ(read.visibleWhen->values, (QStringList{"1", "2"}));
  EXPECT_EQ(read.visibleWhen->value, "1");
  // Items of which one is no object give none.
  EXPECT_TRUE(FieldOptions::parse(QJsonObject{{"items", QJsonArray{QJsonObject{}, 1}}}).items.isEmpty());
}

TEST(BillFormTest, ConditionsCompareTexts) {
  const struct {
    QString op;
    QJsonValue value;
    QString current;
    bool holds;
  } cases[] = {
      {"eq", "a", "a", true},
      {"eq", 1, "1.0", false},
      {"eq", true, "1", true},
      {"eq", QString::fromUtf8("e\xcc\x81"), QString::fromUtf8("\xc3\xa9"), true},
      {"ne", "a", "b", true},
      {"in", "a", "a", true},  // a single value behaves like "eq"
      {"in", QJsonArray{"a", "b"}, "b", true},
      {"in", QJsonArray{}, "", false},
      {"notIn", QJsonArray{"a", "b"}, "c", true},
      {"empty", QJsonValue(), " ", false},  // no trimming
      {"empty", QJsonValue(), "", true},
      {"notEmpty", QJsonValue(), "x", true},
      {"EQ", "a", "b", true},  // an unknown operator shows the field
  };
  for (const auto& one : cases) {
    const FieldCondition condition =
        FieldCondition::parse(QJsonObject{{"field", "a"}, {"op", one.op}, {"value", one.value}});
    EXPECT_EQ(condition.evaluate(one.current), one.holds) << one.op.toStdString() << " "
                                                          << one.current.toStdString();
  }
}

TEST(BillFormTest, VisibilityAndRequiredFollowTheControllingField) {
  BillForm form = BillForm::parse(sections(
      {field("type", "1"), field("type", "2"),
       field("hotel", "  ", {{"required", true}, {"visibleWhen", QJsonObject{{"field", "type"},
                                                                             {"value", "1"}}}}),
       field("note", "\n", {{"required", true}}),
       field("ghost", "", {{"required", true}, {"visibleWhen", QJsonObject{{"field", "nobody"},
                                                                            {"op", "notEmpty"}}}})}));
  // The first of two fields with one key counts.
  EXPECT_EQ(form.billValues().value("type"), "1");
  EXPECT_TRUE(form.isFieldShown(form.billFields[2]));
  EXPECT_FALSE(form.isFieldShown(form.billFields[4]));  // an unknown key compares with ""
  // Two spaces are missing; a line break is not; a hidden field is never required.
  EXPECT_EQ(form.firstMissingRequiredLabel(), "hotel名");
  form.setFieldValue("type", "3", std::nullopt);
  EXPECT_FALSE(form.isFieldRequired(form.billFields[2]));
  EXPECT_EQ(form.firstMissingRequiredLabel(), std::nullopt);
  EXPECT_EQ(form.billFields[1].value, "2");  // only the first field took the value
}

TEST(BillFormTest, PatchesChangeNamedBillFieldsOnly) {
  BillForm form = BillForm::parse(
      sections({field("a", "1", {{"valueLabel", "一"}}), field("b", "x", {{"valueLabel", "叉"}})}));
  const QSet<QString> changed = form.applyPatch(QJsonObject{
      {"a", QJsonObject{{"value", 5}}},
      {"b", QJsonObject{{"value", "y"}, {"valueLabel", "歪"}}},
      {"c", QJsonObject{{"value", "z"}}},
      {"d", "not an object"}});
  EXPECT_EQ(changed, (QSet<QString>{"a", "b"}));
  EXPECT_EQ(form.billFields[0].value, "5");
  EXPECT_EQ(form.billFields[0].valueLabel, "一");  // no label in the patch: kept
  EXPECT_EQ(form.billFields[1].valueLabel, "歪");
}

TEST(BillFormTest, ClearingDependantsCascadesAndStopsAtProtectedFields) {
  // b depends on a, c on b (holding only a display text), d on c and already empty.
  QJsonObject c = field("c", "", dependsOn({"b"}));
  c.insert("valueLabel", "显示");
  BillForm form = BillForm::parse(sections(
      {field("a", "1"), field("b", "2", dependsOn({"a"})), c, field("d", "", dependsOn({"c"}))}));
  form.clearDependents({"a"}, {});
  EXPECT_EQ(form.billFields[1].value, "");
  EXPECT_EQ(form.billFields[2].valueLabel, std::nullopt);  // a display text alone counts

  // A protected field is neither emptied nor carries the cascade on.
  BillForm guarded = BillForm::parse(sections(
      {field("a", "1"), field("b", "2", dependsOn({"a"})), field("c", "3", dependsOn({"b"}))}));
  guarded.clearDependents({"a"}, {"b"});
  EXPECT_EQ(guarded.billFields[1].value, "2");
  EXPECT_EQ(guarded.billFields[2].value, "3");

  // A and B depend on each other: setting A empties B, then A itself.
  BillForm loop = BillForm::parse(
      sections({field("A", "1", dependsOn({"B"})), field("B", "2", dependsOn({"A"}))}));
  loop.setFieldValue("A", "9", std::nullopt);
  loop.clearDependents({"A"}, {});
  EXPECT_EQ(loop.billFields[1].value, "");
  EXPECT_EQ(loop.billFields[0].value, "");
}

TEST(BillFormTest, DependsParamsNameEachParentOnce) {
  const BillForm form = BillForm::parse(
      sections({field("a", "1"), field("f", "", dependsOn({"a", "b", "a"})), field("g")}));
  EXPECT_EQ(form.dependsParams(form.billFields[1]),
            (QMap<QString, QString>{{"a", "1"}, {"b", ""}}));
  EXPECT_TRUE(form.dependsParams(form.billFields[2]).isEmpty());
}

TEST(BillFormTest, WritingBackKeepsEveryKeyTheServiceSent) {
  const QJsonObject unknown{{"key", "dept"},       {"label", "部门"},
                            {"value", 12},          {"valueLabel", "财务部"},
                            {"widget", "select"},   {"x-trace", QJsonArray{1, "a"}},
                            {"options", QJsonObject{{"type", "remote"}, {"source", "dept"},
                                                    {"extra", true}}}};
  QJsonObject input = sections({unknown, field("note", "原文")},
                               QJsonArray{QJsonArray{field("invoiceNumber", 123, {{"kept", "yes"}})}});
  input.insert("detailFields", QJsonObject{{"label", "明细"}, {"extra", 1},
                                           {"fields", QJsonArray{QJsonArray{field("d", 1.5)}}}});
  BillForm form = BillForm::parse(input);
  const QJsonObject written = form.sectionsPayload();
  QJsonObject expected = unknown;
  expected["value"] = "12";
  EXPECT_EQ(firstField(written, "billFields"), expected);
  EXPECT_EQ(firstField(written, "invoiceFields", true).value("kept"), "yes");
  EXPECT_EQ(written["detailFields"].toObject(),
            (QJsonObject{{"label", "明细"},
                         {"fields", QJsonArray{QJsonArray{QJsonObject{
                                        {"key", "d"}, {"label", "d名"}, {"value", "1.5"}}}}}}));

  // An emptied field goes back with an empty display text, not the service's old one.
  form.setFieldValue("dept", "", std::nullopt);
  const QJsonObject emptied = firstField(form.sectionsPayload(), "billFields");
  EXPECT_EQ(emptied["value"], "");
  EXPECT_EQ(emptied["valueLabel"], "");
  EXPECT_EQ(emptied["x-trace"], unknown["x-trace"]);
}

}  // namespace
