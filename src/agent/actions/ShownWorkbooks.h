#pragma once

#include <QString>

#include <memory>
#include <optional>

// The workbooks the app's own sheet previews show now, by canonical path. `read_excel` reads
// such a workbook for its preview even when the session has no bound folder: the user opened it
// in the app, so showing it reads nothing the user did not choose. A registration lasts as long
// as the preview that holds it.
namespace ShownWorkbooks {

class Registration {
 public:
  explicit Registration(QString canonical);
  ~Registration();
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  QString canonical_;
};

// Registers `path` while the returned object lives; none when it is not a regular file.
std::unique_ptr<Registration> show(const QString& path);
// The canonical path of `rawPath` when it names a shown workbook that is still a regular file
// outside the protected locations of `home`; none otherwise.
std::optional<QString> shownPath(const QString& rawPath, const QString& home);

}  // namespace ShownWorkbooks
