// A sandbox whose start bubblewrap gave up while it brought up the loopback, before the command
// ran, is started again a few times; any other failure, or one after the command ran, is not.
// The bubblewrap here is a script that fails its first starts as told, then runs the command.
#include "agent/actions/SandboxedProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sandbox_start_retry_test {

const QByteArray kLoopbackRefused = "bwrap: loopback: Failed RTM_NEWADDR: No child processes\n";

// Counts its starts in `starts`; the first `failures` print `message` and exit with 1.
const char* const kFakeBubblewrap = R"sh(#!/bin/sh
dir=$(dirname "$0")
n=$(($(cat "$dir/starts" 2>/dev/null || echo 0) + 1))
echo "$n" >"$dir/starts"
if [ "$n" -le "$(cat "$dir/failures")" ]; then
  cat "$dir/message" >&2
  exit 1
fi
while [ "$1" != "--" ]; do shift; done
shift
exec "$@"
)sh";

bool write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

TEST(SandboxStartRetryTest, OnlyAStartRefusedItsLoopbackIsMadeAgain) {
  const struct {
    const char* name;
    int failures;
    QByteArray message;
    QString command;
    int starts;
    int exitCode;
    QByteArray standardOutput;
    QByteArray standardError;
  } cases[] = {
      {"refused once", 1, kLoopbackRefused, "echo ran", 2, 0, "ran\n", ""},
      {"refused every time", 99, kLoopbackRefused, "echo ran", 4, 1, "", kLoopbackRefused},
      {"another set-up failure", 1, "bwrap: Can't mount proc on /newroot/proc: Bad address\n",
       "echo ran", 1, 1, "", "bwrap: Can't mount proc on /newroot/proc: Bad address\n"},
      {"the command's own words", 0, "", "echo out; printf 'bwrap: loopback: x\\n' >&2; exit 1", 1,
       1, "out\n", "bwrap: loopback: x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir folder;
    const QString bubblewrap = folder.filePath(QStringLiteral("bwrap"));
    ASSERT_TRUE(write(bubblewrap, kFakeBubblewrap));
    ASSERT_TRUE(QFile::setPermissions(bubblewrap, QFile::ReadOwner | QFile::ExeOwner));
    ASSERT_TRUE(write(folder.filePath(QStringLiteral("failures")), QByteArray::number(c.failures)));
    ASSERT_TRUE(write(folder.filePath(QStringLiteral("message")), c.message));

    SandboxedProcess::Request request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = {QStringLiteral("-c"), c.command};
    request.boundFolder = folder.path();
    request.home = QDir::homePath();
    request.environment = SandboxedProcess::filteredEnvironment();
    request.outsideNetwork = false;
    const SandboxedProcess::Outcome outcome = SandboxedProcess::run(bubblewrap, request);
    ASSERT_TRUE(outcome.launched) << outcome.launchError.toStdString();
    EXPECT_EQ(read(folder.filePath(QStringLiteral("starts"))), QByteArray::number(c.starts));
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.standardOutput, c.standardOutput);
    EXPECT_EQ(outcome.standardError, c.standardError);
  }
}

}  // namespace sandbox_start_retry_test
