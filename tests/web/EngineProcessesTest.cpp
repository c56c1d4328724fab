// The allocator's thresholds reach the web engine's renderers, which keep the environment of the
// zygote they fork from, and no process the app starts once the engine is up; a threshold the
// user set stays theirs everywhere. A binary of its own: the engine starts once per process, and
// this test has to be what starts it.
#include "support/TestEnvironment.h"
#include "web/WebProfile.h"

#include <QByteArrayList>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The MALLOC_ variables of an environment block (NUL- or newline-separated), sorted, one text.
std::string allocatorVariables(const QByteArray& block, char separator) {
  QByteArrayList found;
  for (const QByteArray& entry : block.split(separator))
    if (entry.startsWith("MALLOC_")) found.append(entry);
  std::sort(found.begin(), found.end());
  return found.join(' ').toStdString();
}

qint64 loadedRenderer(QWebEngineView& view, const QString& site) {
  QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
  view.setHtml(QStringLiteral("<p>%1</p>").arg(site), QUrl(site));
  if (!loaded.wait(20000) || !loaded.first().first().toBool()) return 0;
  return view.page()->renderProcessPid();
}

TEST(EngineProcesses, RenderersGetTheAllocatorThresholdsAndChildrenStartedLaterDoNot) {
  qunsetenv("MALLOC_MMAP_THRESHOLD_");
  // As if the user had set this one: theirs, in the engine and in every child.
  qputenv("MALLOC_TRIM_THRESHOLD_", "2097152");
  const std::string engine = "MALLOC_MMAP_THRESHOLD_=131072 MALLOC_TRIM_THRESHOLD_=2097152";

  QWebEngineProfile* profile = WebProfile::shared(temporaryHome() + QStringLiteral("/web"));
  QWebEngineView first(profile, nullptr);
  const qint64 firstRenderer = loadedRenderer(first, QStringLiteral("https://first.example/"));
  ASSERT_GT(firstRenderer, 0);
  // Another site's renderer, launched well after the engine started.
  QWebEngineView second(profile, nullptr);
  const qint64 secondRenderer = loadedRenderer(second, QStringLiteral("https://second.example/"));
  ASSERT_GT(secondRenderer, 0);
  ASSERT_NE(secondRenderer, firstRenderer);
  for (const qint64 pid : {firstRenderer, secondRenderer}) {
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly))
      GTEST_SKIP() << "a sandboxed renderer's environment cannot be read";
    EXPECT_EQ(allocatorVariables(environ.readAll(), '\0'), engine) << pid;
  }

  EXPECT_FALSE(qEnvironmentVariableIsSet("MALLOC_MMAP_THRESHOLD_"));
  EXPECT_EQ(qgetenv("MALLOC_TRIM_THRESHOLD_"), QByteArray("2097152"));
  QProcess child;
  child.start(QStringLiteral("env"), {});
  ASSERT_TRUE(child.waitForFinished(10000));
  EXPECT_EQ(allocatorVariables(child.readAllStandardOutput(), '\n'),
            "MALLOC_TRIM_THRESHOLD_=2097152");
}

}  // namespace
