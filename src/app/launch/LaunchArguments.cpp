#include "app/launch/LaunchArguments.h"

#include <QDir>

namespace LaunchArguments {

namespace {

const QString openOfficeFlag = QStringLiteral("--open-office");

}  // namespace

std::optional<QString> officeDocument(const QStringList& arguments) {
  const qsizetype at = arguments.indexOf(openOfficeFlag);
  if (at < 0 || at + 1 >= arguments.size()) return std::nullopt;
  return arguments.at(at + 1);
}

bool isOfficeLink(const QString& link) {
  const QString prefix = QStringLiteral("velto://");
  if (!link.startsWith(prefix)) return false;
  qsizetype hostEnd = prefix.size();
  while (hostEnd < link.size() && !QStringLiteral("/?#").contains(link.at(hostEnd))) ++hostEnd;
  return link.mid(prefix.size(), hostEnd - prefix.size()) == QStringLiteral("office");
}

std::optional<QString> officeLinkPath(const QString& link) {
  if (!isOfficeLink(link)) return std::nullopt;
  const QUrl url(link);
  QStringList paths;
  for (const QString& item : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
    const qsizetype equals = item.indexOf(QLatin1Char('='));
    const QString name = equals < 0 ? item : item.left(equals);
    if (QUrl::fromPercentEncoding(name.toUtf8()) != QStringLiteral("path")) continue;
    // An item without "=" has no value at all.
    paths << (equals < 0 ? QString() : QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8()));
  }
  if (paths.size() != 1 || paths.front().isEmpty()) return std::nullopt;
  return paths.front();
}

HandOver handOver(const QStringList& arguments, const QString& workingFolder) {
  HandOver result;
  result.officeDocument = officeDocument(arguments);
  const QDir folder(workingFolder);
  bool skipNext = false;
  bool sending = false;
  bool textNext = false;
  for (const QString& argument : arguments.mid(1)) {
    if (skipNext) {
      skipNext = false;
      continue;
    }
    if (textNext) {
      textNext = false;
      if (!result.sentText) result.sentText = argument;
      continue;
    }
    if (argument == openOfficeFlag) {
      skipNext = true;
      continue;
    }
    if (argument == QStringLiteral("--send")) {
      sending = true;
      continue;
    }
    if (argument == QStringLiteral("--send-text")) {
      textNext = true;
      continue;
    }
    if (argument.startsWith(QLatin1Char('-'))) continue;
    const QUrl url(argument, QUrl::StrictMode);
    if (url.isValid() && url.scheme().size() > 1 && !url.isLocalFile()) {
      result.links.append(argument);
      continue;
    }
    const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
    (sending ? result.sentFiles : result.files)
        .append(QDir::cleanPath(folder.absoluteFilePath(path)));
  }
  return result;
}

std::optional<QString> informationRequest(const QStringList& arguments, const QString& version) {
  const QString first = arguments.value(1);
  if (first == QStringLiteral("--version")) return QStringLiteral("Velto %1\n").arg(version);
  if (first != QStringLiteral("--help") && first != QStringLiteral("-h")) return std::nullopt;
  return usage();
}

QString usage() {
  return QStringLiteral(
      "Usage: velto [velto://link | file...]\n"
      "       velto --send file...\n"
      "       velto --send-text text\n"
      "       velto --open-office document\n"
      "\n"
      "Velto, the desktop work assistant. A second start hands its arguments to the running\n"
      "program.\n"
      "\n"
      "  --send file...          a new chat with the files attached (\"发送到 Velto\")\n"
      "  --send-text text        a new chat with the text\n"
      "  --open-office document  opens the document in the office editor\n"
      "  --version               prints the version and ends\n"
      "  -h, --help              prints this text and ends\n");
}

std::optional<QString> unknownOption(const QStringList& arguments) {
  // The app's own, and Qt's generic and X11 options, in either dash form.
  static const QStringList own{QStringLiteral("--send"), QStringLiteral("--version"),
                               QStringLiteral("--help"), QStringLiteral("-h")};
  static const QStringList ownWithValue{QStringLiteral("--send-text"),
                                        QStringLiteral("--open-office")};
  static const QStringList qtFlags{QStringLiteral("reverse"),     QStringLiteral("nograb"),
                                   QStringLiteral("dograb"),      QStringLiteral("sync"),
                                   QStringLiteral("widgetcount"), QStringLiteral("testability")};
  static const QStringList qtWithValue{
      QStringLiteral("platform"),      QStringLiteral("platformpluginpath"),
      QStringLiteral("platformtheme"), QStringLiteral("plugin"),
      QStringLiteral("qmljsdebugger"), QStringLiteral("qwindowgeometry"),
      QStringLiteral("qwindowicon"),   QStringLiteral("qwindowtitle"),
      QStringLiteral("session"),       QStringLiteral("display"),
      QStringLiteral("geometry"),      QStringLiteral("style"),
      QStringLiteral("stylesheet"),    QStringLiteral("name"),
      QStringLiteral("title"),         QStringLiteral("visual"),
      QStringLiteral("ncols"),         QStringLiteral("cmap"),
      QStringLiteral("webEngineArgs")};
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments.at(i);
    if (!argument.startsWith(u'-') || argument == QLatin1String("-")) continue;
    if (own.contains(argument)) continue;
    if (ownWithValue.contains(argument)) {
      ++i;
      continue;
    }
    QString bare = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = bare.indexOf(u'=');
    const bool valued = equals >= 0;
    if (valued) bare.truncate(equals);
    if (qtFlags.contains(bare)) continue;
    if (qtWithValue.contains(bare)) {
      if (!valued) ++i;
      continue;
    }
    return argument;
  }
  return std::nullopt;
}

bool displayNamed() {
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb")) &&
      !platform.startsWith(QLatin1String("wayland")))
    return true;
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace LaunchArguments
