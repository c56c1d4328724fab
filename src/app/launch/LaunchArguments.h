#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// What a launch's command line asks of the app, as plain functions: the office document of
// "--open-office", the links, and the files. A second launch hands its arguments to the
// running instance, which reads them the same way.
namespace LaunchArguments {

// The path after the first "--open-office"; none when it is the last argument or absent.
std::optional<QString> officeDocument(const QStringList& arguments);

// Whether `link` is an office link: "velto://office" with the scheme and host exactly as
// written (a parsed URL would lower-case them).
bool isOfficeLink(const QString& link);

// The path of a "velto://office?path=..." link: the scheme and host exactly as written (a
// parsed URL would lower-case them), and exactly one "path" item with a value. None for any
// other link.
std::optional<QString> officeLinkPath(const QString& link);

// What the arguments after the program name hand over: links with a scheme ("velto://..."),
// and files, each made absolute against `workingFolder`. "--open-office" and its path are
// neither. Files after "--send", and the text after "--send-text", are sent to the app as a
// new chat (the desktop's "send to Velto") rather than opened.
struct HandOver {
  QStringList links;
  QStringList files;
  std::optional<QString> officeDocument;
  QStringList sentFiles;
  std::optional<QString> sentText;
  bool isEmpty() const {
    return links.isEmpty() && files.isEmpty() && !officeDocument && sentFiles.isEmpty() &&
           !sentText;
  }
  bool sendsSomething() const { return !sentFiles.isEmpty() || sentText.has_value(); }
};
HandOver handOver(const QStringList& arguments, const QString& workingFolder);

// What "--version" or "--help" (also "-h") as the first argument prints, with nothing started:
// they answer in a terminal, without a display. None for any other command line.
std::optional<QString> informationRequest(const QStringList& arguments, const QString& version);

// The usage text "--help" prints.
QString usage();

// The first option (an argument starting with "-") that is neither the app's nor one Qt's
// application object takes; none when every option is known. A value after "--send-text",
// "--open-office" or a Qt option that takes one is no option.
std::optional<QString> unknownOption(const QStringList& arguments);

// Whether a window system answers the application object about to be made: a platform plugin
// that needs none, or an X or Wayland display named in the environment.
bool displayNamed();

}  // namespace LaunchArguments
