#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// A question the app asks before it acts on something that came from outside (a link, a
// dropped folder, an install): what it is about, and the label of the button that goes on.
struct Confirmation {
  QString title;
  QString text;
  QString acceptLabel;
  // The label of the button that stops (empty: "取消").
  QString cancelLabel;
  // Going on loses something (the accept button is drawn as a destructive one).
  bool isDestructive = false;
  // What the question is about, shown alone on one fixed-width line (a path); empty: none.
  QString detail;
};

// Asks the user; the answer comes later on the main thread (true: go on). Without an asker
// nothing is confirmed.
using ConfirmAsker = std::function<void(const Confirmation&, std::function<void(bool)>)>;

inline void askToConfirm(const ConfirmAsker& asker, const Confirmation& question,
                         std::function<void(bool)> answer) {
  if (!asker) return answer(false);
  asker(question, std::move(answer));
}

// Asks as askToConfirm does on behalf of `owner`: once the owner is gone the answer does
// nothing; else a yes runs `agreed` and a no `declined`.
inline void askOnBehalf(QObject* owner, const ConfirmAsker& asker, const Confirmation& question,
                        std::function<void()> agreed, std::function<void()> declined) {
  askToConfirm(asker, question,
               [owner = QPointer(owner), agreed = std::move(agreed),
                declined = std::move(declined)](bool yes) {
                 if (!owner) return;
                 if (yes)
                   agreed();
                 else
                   declined();
               });
}
