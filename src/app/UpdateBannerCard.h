#pragma once

#include <QMargins>
#include <QWidget>

#include <functional>
#include <initializer_list>

class ElidedLabel;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QShortcut;
class UpdateCheckService;

// The frame of the update banners: a rounded card (or a capsule) filled with the window
// background, a one-point border and a soft shadow below. Colours follow the theme.
class UpdateBannerCard : public QWidget {
  Q_OBJECT

 public:
  enum class Shape { card, capsule };

  explicit UpdateBannerCard(Shape shape, QWidget* parent = nullptr);

  // A notice of the strip at the window's foot is one compact line: this padding around a row,
  // buttons of this height, the text on one line while the strip has the room.
  static constexpr QMargins lineMargins{16, 6, 10, 6};
  static constexpr int lineButtonHeight = 24;
  // The row of a one-line notice laid out on `card`.
  static QHBoxLayout* lineRow(QWidget* card);
  // A notice's text: as wide as its one line while the card may be, wrapped (never cut) when the
  // window is narrower.
  static QLabel* lineText(const QString& text, const QFont& font, QWidget* card);
  // Gives `buttons` the line's height.
  static void fitToLine(std::initializer_list<QPushButton*> buttons);

  // The small spinner of a download in progress, 16 points square.
  static QWidget* makeSpinner(QWidget* parent);
  // Makes `install` install the staged update and gives `owner` a Return key that presses it
  // while `readyShows`, it is enabled and the focus is within `owner`. The window's fields keep
  // their own Return (a sign-in code, a search) also while the banner shows.
  static QShortcut* wireInstall(QWidget* owner, QPushButton* install, UpdateCheckService& updater,
                                std::function<bool()> readyShows);

  // The notice after an install, in both banners: why the package was refused, or where the
  // handed-over package lies when no file manager showed it, with "打开文件夹" and "知道了".
  // It stays until dismissed: a refusal by clearing the service's notice, a hand-off by the
  // service's dismissal, which holds for every banner and the next launches.
  struct Notice {
    enum class Kind { none, refused, handedOver };
    QLabel* text = nullptr;
    // Where the package lies, cut in the middle to the card's width with the whole of it as
    // the tooltip: a path breaks nowhere a word wrap would.
    ElidedLabel* folder = nullptr;
    QPushButton* openFolder = nullptr;
    // After a refusal, while the offered version is known: fetch it again.
    QPushButton* retry = nullptr;
    QPushButton* dismiss = nullptr;

    static Kind kindFor(const UpdateCheckService& updater);
    // Adds the notice's label and buttons to `row` of `card`.
    static Notice build(QBoxLayout* row, QWidget* card, UpdateCheckService& updater,
                        std::function<Kind()> shown);
    // The texts and the folder button for `kind`.
    void show(Kind kind, const UpdateCheckService& updater) const;
  };

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Shape shape_;
};
