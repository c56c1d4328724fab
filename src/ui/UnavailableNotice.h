#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// What a user sees where a view cannot show: one plain sentence, centred, saying what is not
// available and why. It stands for views whose area is not in the app yet and for pages the web
// engine cannot run here, so a developer's name for a view never reaches the screen.
class UnavailableNotice : public QWidget {
  Q_OBJECT

 public:
  explicit UnavailableNotice(const QString& text, QWidget* parent = nullptr);

  QString text() const;
  void setText(const QString& text);

  // The sentences, with `what` the user's name for the thing ("设置", "门店日报"); an empty
  // name gives the sentence without it.
  static QString notInThisVersion(const QString& what);
  static QString webEngineUnavailable(const QString& what);
  static QString cannotOpenHere(const QString& what);

 private:
  QLabel* label_;
};
