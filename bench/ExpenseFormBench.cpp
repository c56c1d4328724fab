// The reimbursement form at its largest: 200 basic fields, each depending on the one before it,
// and 50 invoice rows are read from the service's JSON, an edit of the first field empties the
// other 199 down the chain, and the form is written back for the confirmation (target: under
// 5 ms together).
//
//   build/bench/bench_expense_form [--benchmark_repetitions=3]
#include "features/expense/BillForm.h"

#include <QJsonArray>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

// One chain: each field depends on the one before it, every third is shown only while its parent
// holds a value, and each carries keys the app does not read.
QJsonObject largeSections() {
  QJsonArray fields;
  for (int index = 0; index < 200; ++index) {
    QJsonObject field{{"key", QStringLiteral("f%1").arg(index)},
                      {"label", QStringLiteral("字段 %1").arg(index)},
                      {"widget", index % 2 ? "select" : "text"},
                      {"required", index % 5 == 0},
                      {"value", QStringLiteral("值 %1").arg(index)},
                      {"valueLabel", QStringLiteral("显示 %1").arg(index)},
                      {"trace", QJsonObject{{"id", index}, {"tags", QJsonArray{"a", "b"}}}}};
    if (index > 0) {
      const QString parent = QStringLiteral("f%1").arg(index - 1);
      field.insert("options", QJsonObject{{"type", "remote"},
                                          {"source", "src"},
                                          {"dependsOn", QJsonArray{parent}}});
      if (index % 3 == 0)
        field.insert("visibleWhen", QJsonObject{{"field", parent}, {"op", "notEmpty"}});
    }
    fields.append(field);
  }
  QJsonArray invoices;
  for (int row = 0; row < 50; ++row)
    invoices.append(QJsonArray{QJsonObject{{"key", "billType"}, {"value", "增值税普通发票"}},
                               QJsonObject{{"key", "invoiceNumber"}, {"value", 4510000 + row}},
                               QJsonObject{{"key", "totalAmountTax"}, {"value", 100.5 + row}},
                               QJsonObject{{"key", "amount"}, {"value", "90"}}});
  return QJsonObject{{"billFields", QJsonObject{{"label", "基本信息"}, {"fields", fields}}},
                     {"invoiceFields", QJsonObject{{"label", "发票信息"}, {"fields", invoices}}}};
}

void BM_ParseEditCascadeAndWriteBack(benchmark::State& state) {
  const QJsonObject sections = largeSections();
  for (auto _ : state) {
    BillForm form = BillForm::parse(sections);
    form.setFieldValue(QStringLiteral("f0"), QStringLiteral("新值"), std::nullopt);
    form.clearDependents({QStringLiteral("f0")}, {});
    int shown = 0;
    for (const FormField& field : form.billFields) shown += form.isFieldShown(field);
    benchmark::DoNotOptimize(shown);
    benchmark::DoNotOptimize(form.firstMissingRequiredLabel());
    benchmark::DoNotOptimize(form.sectionsPayload());
  }
}
BENCHMARK(BM_ParseEditCascadeAndWriteBack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
