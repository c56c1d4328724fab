#include "sidebar/ProjectInstructions.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>

namespace {

const QString kInstructionsTemplate = QStringLiteral(
    "## 口径\n\n（例如：数据以财务口径为准）\n\n"
    "## 禁区\n\n（例如：对外材料不出现门店真实名称）\n\n"
    "## 输出要求\n\n（例如：结论先行，附数据来源）\n");

}  // namespace

namespace ProjectInstructions {

Seeded seed(const QString& folder, const QString& goal, const QString& notes) {
  Seeded result;
  const QString hidden = QDir(folder).filePath(QStringLiteral(".velto"));
  result.file = QDir(hidden).filePath(QStringLiteral("instructions.md"));
  QFile existing(result.file);
  if (existing.open(QIODevice::ReadOnly) &&
      !QString::fromUtf8(existing.readAll()).trimmed().isEmpty()) {
    result.ok = true;
    return result;
  }
  if (!QDir().mkpath(hidden)) {
    result.error = QStringLiteral("无法创建文件夹 ") + hidden;
    return result;
  }
  QString text = QStringLiteral("# 项目说明\n\n");
  const QString trimmedGoal = goal.trimmed();
  if (!trimmedGoal.isEmpty())
    text += QStringLiteral("## 目标\n\n") + trimmedGoal + QStringLiteral("\n\n");
  const QString trimmedNotes = notes.trimmed();
  text += trimmedNotes.isEmpty() ? kInstructionsTemplate : trimmedNotes + QLatin1Char('\n');
  if (!writeFileAtomically(result.file, text.toUtf8())) {
    result.error = QStringLiteral("无法写入 ") + result.file;
    return result;
  }
  result.ok = true;
  result.written = true;
  return result;
}

}  // namespace ProjectInstructions
