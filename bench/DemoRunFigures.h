#pragma once

// The runs of a benchmark that drives the program against the demo service: each run's
// figures by name, printed as they come, then the median of each over the runs.
#include <QByteArray>
#include <QtGlobal>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace DemoRunFigures {

using Figures = std::map<std::string, double>;

// A step that did not happen: says which, for the failed run's message.
inline bool failed(const char* step) {
  std::fprintf(stderr, "step failed: %s\n", step);
  return false;
}

// Runs `measureOnce` the number of times the first argument gives (3 by default); 1 when a
// run fails.
inline int runAndReport(int argc, char** argv, const std::function<bool(Figures&)>& measureOnce) {
  // The engine's sandbox does not start as root; the demo turns it off there, and so does this.
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::map<std::string, std::vector<double>> all;
  for (int run = 0; run < runs; ++run) {
    Figures figures;
    if (!measureOnce(figures)) {
      std::fprintf(stderr, "run %d failed\n", run + 1);
      return 1;
    }
    for (const auto& [name, value] : figures) {
      std::printf("run %d %s=%.1f\n", run + 1, name.c_str(), value);
      all[name].push_back(value);
    }
  }
  for (auto& [name, values] : all) {
    std::sort(values.begin(), values.end());
    std::printf("median %s=%.1f\n", name.c_str(), values[values.size() / 2]);
  }
  return 0;
}

}  // namespace DemoRunFigures
