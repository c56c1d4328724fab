#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>

// For a widget that paints its own text: assistive technology reads it as static text named by
// `(widget->*textOf)()`, as it would a label, unless the widget was given an accessible name.
// Called from the widget's constructor; the factory is installed once per widget type.
template <typename Widget, auto textOf>
void readPaintedTextAsStaticText() {
  class Accessible : public QAccessibleWidget {
   public:
    explicit Accessible(Widget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}
    QString text(QAccessible::Text kind) const override {
      if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
        return (static_cast<const Widget*>(widget())->*textOf)();
      return QAccessibleWidget::text(kind);
    }
  };
  static const bool installed = [] {
    QAccessible::installFactory(
        [](const QString& className, QObject* object) -> QAccessibleInterface* {
          if (className != QLatin1String(Widget::staticMetaObject.className())) return nullptr;
          auto* widget = qobject_cast<Widget*>(object);
          return widget ? new Accessible(widget) : nullptr;
        });
    return true;
  }();
  Q_UNUSED(installed);
}
