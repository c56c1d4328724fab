#pragma once

// What every fuzz target shares: a process that lives in a temporary HOME without a display,
// with an application object made once, and quiet, since logging every rejected input would
// cost more than parsing it.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace fuzz {

enum class App { core, gui };

inline void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// Fontconfig limited to the app's own faces (Noto Sans CJK) and DejaVu for symbols: with every
// installed font in reach, an input in a new script would load a new face, which takes longer
// under the sanitizers than an input may, and it is the font library's work, not ours.
inline void limitFonts(const QString& home) {
  const QString fonts = home + QStringLiteral("/fonts");
  QDir().mkpath(fonts);
  const QList<std::pair<QString, QStringList>> faces{
      {QStringLiteral("/usr/share/fonts/opentype/noto"), {QStringLiteral("NotoSansCJK-*.ttc")}},
      {QStringLiteral("/usr/share/fonts/truetype/dejavu"), {QStringLiteral("DejaVuSans*.ttf")}}};
  for (const auto& [folder, patterns] : faces)
    for (const QFileInfo& face : QDir(folder).entryInfoList(patterns, QDir::Files))
      QFile::link(face.filePath(), fonts + QLatin1Char('/') + face.fileName());
  const QString config = home + QStringLiteral("/fonts.conf");
  QFile file(config);
  if (file.open(QIODevice::WriteOnly))
    file.write(QStringLiteral("<?xml version=\"1.0\"?>\n<fontconfig><dir>%1</dir>"
                              "<cachedir>%2/fontconfig-cache</cachedir></fontconfig>\n")
                   .arg(fonts, home)
                   .toUtf8());
  qputenv("FONTCONFIG_FILE", config.toUtf8());
}

// Call once from LLVMFuzzerInitialize.
inline void start(App kind) {
  static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/velto-fuzz-XXXXXX"));
  if (kind == App::gui) limitFonts(home.path());
  const QByteArray root = home.path().toUtf8();
  qputenv("HOME", root);
  qputenv("XDG_CONFIG_HOME", root + "/.config");
  qputenv("XDG_DATA_HOME", root + "/.local/share");
  qputenv("XDG_CACHE_HOME", root + "/.cache");
  qputenv("XDG_STATE_HOME", root + "/.local/state");
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(dropMessage);
  static int argc = 1;
  static char name[] = "velto-fuzz";
  static char* argv[] = {name, nullptr};
  if (kind == App::gui)
    new QApplication(argc, argv);
  else
    new QCoreApplication(argc, argv);
}

// The libFuzzer start-up of a target that needs only the process set up.
#define VELTO_FUZZ_START(kind)                         \
  extern "C" int LLVMFuzzerInitialize(int*, char***) { \
    fuzz::start(kind);                                 \
    return 0;                                          \
  }

inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

}  // namespace fuzz
