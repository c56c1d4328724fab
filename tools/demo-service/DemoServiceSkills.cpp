#include "DemoServiceSkills.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <chrono>

namespace DemoServiceSkills {

namespace {

QByteArray event(const QJsonObject& object) {
  return "data: " + QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n\n";
}

// The first line of the prompt, as the skill's description.
QString descriptionOf(const QString& prompt) {
  const QString line = prompt.section(QLatin1Char('\n'), 0, 0).trimmed();
  const qsizetype colon = line.indexOf(QStringLiteral("："));
  return (colon >= 0 ? line.mid(colon + 1) : line).trimmed().left(80);
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace

QString skillIdFor(const QString& prompt, const QString& skillsFolder) {
  static const QRegularExpression named(QStringLiteral("技能\\s*([a-z0-9][a-z0-9-]*)"));
  const QRegularExpressionMatch match = named.match(prompt);
  const QString wanted = match.hasMatch() ? match.captured(1) : QStringLiteral("demo-skill");
  QString id = wanted;
  for (int n = 2; QFileInfo::exists(skillsFolder + QLatin1Char('/') + id); ++n)
    id = wanted + QLatin1Char('-') + QString::number(n);
  return id;
}

FakeReply creatorReply(const QString& prompt, const QString& skillsFolder) {
  const bool fails = prompt.contains(QStringLiteral("失败"));
  const QString id = skillIdFor(prompt, skillsFolder);
  const QString shown = QStringLiteral("~/.velto/skills/") + id;
  const QString folder = skillsFolder + QLatin1Char('/') + id;
  const QString description = descriptionOf(prompt);
  const QList<QByteArray> chunks{
      event(
          {{QStringLiteral("type"), "tool_call"},
           {"tool_name", "file_operations"},
           {"tool_input", QJsonObject{{"action", "write_file"}, {"path", shown + "/skill.yaml"}}}}),
      event({{QStringLiteral("type"), "tool_result"},
             {"content", "已写入 " + shown + "/skill.yaml"}}),
      event({{QStringLiteral("type"), "tool_call"},
             {"tool_name", "file_operations"},
             {"tool_input", QJsonObject{{"action", "write_file"}, {"path", shown + "/run.sh"}}}}),
      event({{QStringLiteral("type"), "tool_result"}, {"content", "已写入 " + shown + "/run.sh"}}),
      event({{QStringLiteral("type"), "tool_call"},
             {"tool_name", "shell"},
             {"tool_input", QJsonObject{{"command", "chmod 755 " + shown + "/run.sh"}}}}),
      fails
          ? event({{QStringLiteral("type"), "tool_result"}, {"content", "Error: 测试脚本退出码 1"}})
          : event({{QStringLiteral("type"), "tool_result"}, {"content", "ok"}}),
      fails ? event({{QStringLiteral("type"), "error"},
                     {"content", "技能测试未通过，请修改描述后重试"}})
            : event({{QStringLiteral("type"), "chunk"},
                     {"content", "技能 " + id + " 已创建，可以在「自建技能」里查看和修改。"}}),
      event({{QStringLiteral("type"), "done"}}),
  };
  FakeReply reply = FakeReply::stream(chunks).pacedBetween(std::chrono::milliseconds(120),
                                                           std::chrono::milliseconds(300));
  if (skillsFolder.isEmpty() || fails) return reply;
  // Each call acts as its event goes out, as an agent's tool would.
  reply.beforeChunk = [folder, id, description](qsizetype index) {
    if (index == 0) {
      QDir().mkpath(folder);
      writeFile(folder + QStringLiteral("/skill.yaml"),
                "name: " + id.toUtf8() + "\ndescription: \"" +
                    description.toUtf8().replace('\\', "\\\\").replace('"', "\\\"") +
                    "\"\nexecution_mode: command\ncommand: bash run.sh\n");
    } else if (index == 2) {
      writeFile(folder + QStringLiteral("/run.sh"),
                "#!/bin/bash\necho \"" + id.toUtf8() + " 收到参数：$*\"\n");
    } else if (index == 4) {
      QFile::setPermissions(folder + QStringLiteral("/run.sh"),
                            QFile::permissions(folder + QStringLiteral("/run.sh")) |
                                QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                QFileDevice::ExeOther);
    }
  };
  return reply;
}

}  // namespace DemoServiceSkills
