// The yardstick of bench_demo_run's signed-in memory: the least a Qt program does to show one web
// page (a window with a web view of 1100 by 900 and a one-line page), with the web engine set up
// as Velto sets it up (pages drawn on the CPU, one renderer per site, no idle unsandboxed helper
// zygote). Once the page has loaded it prints "startup step=page_loaded ms=<ms since the process
// started>" and stays until it is ended.
#include "app/launch/ProcessStart.h"
#include "platform/WebEngineEnvironment.h"

#include <QApplication>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char** argv) {
  WebEngineEnvironment::prepare();
  QApplication application(argc, argv);
  QWebEngineView view;
  QObject::connect(&view, &QWebEngineView::loadFinished, [](bool ok) {
    std::printf("startup step=%s ms=%lld\n", ok ? "page_loaded" : "page_failed",
                ProcessStart::elapsedMSecs().value_or(-1));
    std::fflush(stdout);
  });
  view.resize(1100, 900);
  view.setHtml(
      QStringLiteral("<!doctype html><html lang=\"zh\"><body><p>一个网页 A web page</p>"
                     "</body></html>"));
  view.show();
  return QApplication::exec();
}
