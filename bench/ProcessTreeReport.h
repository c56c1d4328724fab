#pragma once

// One line per process of a tree for the start-up and demo benchmarks: which program it is and
// what it holds, so a figure for the whole tree can be told apart.
#include "platform/ProcessMemory.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <string>

namespace ProcessTreeReport {

// The program's name from its command line (the kernel's short name cuts it at 15 characters),
// with the web engine's "--type=<role>" where it has one (zygote, renderer, gpu-process, ...).
inline std::string programName(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return "?";
  QList<QByteArray> arguments = file.readAll().split('\0');
  // The engine's helpers write their command line over as one string.
  if (arguments.size() <= 2) arguments = arguments.value(0).split(' ');
  std::string name = QFileInfo(QString::fromLocal8Bit(arguments.value(0))).fileName().toStdString();
  for (const QByteArray& argument : arguments)
    if (argument.startsWith("--type=")) name += " " + argument.toStdString();
  return name;
}

// "<program> pss_kb=<n> private_kb=<n> private_dirty_kb=<n>" of memory already read.
inline std::string line(qint64 pid, const ProcessMemory& memory) {
  return programName(pid) + " pss_kb=" + std::to_string(memory.pssKiB) +
         " private_kb=" + std::to_string(memory.privateKiB) +
         " private_dirty_kb=" + std::to_string(memory.privateDirtyKiB);
}

// The same, read now; empty when the process is gone.
inline std::string line(qint64 pid) {
  const std::optional<ProcessMemory> memory = ProcessMemory::ofProcess(pid);
  return memory ? line(pid, *memory) : std::string();
}

}  // namespace ProcessTreeReport
