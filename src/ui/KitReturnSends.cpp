#include "ui/KitReturnSends.h"

#include <QKeyEvent>
#include <QObject>
#include <QWidget>

namespace {

class ReturnSends : public QObject {
 public:
  ReturnSends(QWidget* input, std::function<void()> send)
      : QObject(input), send_(std::move(send)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && kitIsSendKey(*static_cast<QKeyEvent*>(event))) {
      send_();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> send_;
};

}  // namespace

bool kitIsSendKey(const QKeyEvent& event) {
  return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) &&
         !(event.modifiers() & Qt::ShiftModifier);
}

void kitSendOnReturn(QWidget* input, std::function<void()> send) {
  input->installEventFilter(new ReturnSends(input, std::move(send)));
}
