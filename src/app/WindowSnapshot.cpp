#include "app/WindowSnapshot.h"

#include "core/AppLogger.h"
#include "core/LoggedText.h"
#include "platform/AtomicFile.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPicture>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>

namespace {

const QString kSnapshotTag = QStringLiteral("Ingest");

void snapshotLog(const QString& message) {
  AppLogger::shared().log(kSnapshotTag, message);
}

QString yesNo(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool hasVisibleSurface(const QWidget* window) {
  const QWindow* handle = window->windowHandle();
  return window->isVisible() && handle && handle->isExposed();
}

std::optional<QByteArray> encodePNG(const QImage& image) {
  QByteArray data;
  QBuffer buffer(&data);
  if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
    return std::nullopt;
  return data;
}

QImage layerImage(QWidget* view, double scale) {
  const int pw = WindowSnapshot::pixels(view->width(), scale);
  const int ph = WindowSnapshot::pixels(view->height(), scale);
  if (pw < 1 || ph < 1) return {};
  QImage image(pw, ph, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

QImage pdfImage(QWidget* view, double scale) {
  // Recorded as drawing commands first, then played back: the vector route.
  QPicture picture;
  view->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  const int pw = WindowSnapshot::pixels(view->width(), scale);
  const int ph = WindowSnapshot::pixels(view->height(), scale);
  if (pw < 1 || ph < 1 || picture.isNull()) return {};
  QImage image(pw, ph, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.drawPicture(0, 0, picture);
  return image;
}

}  // namespace

WindowSnapshot::WindowSnapshot()
    : screenCaptureAllowed(
          [] { return QGuiApplication::platformName() == QStringLiteral("xcb"); }) {}

int WindowSnapshot::pixels(double points, double scale) {
  return int(std::round(points * scale));
}

bool WindowSnapshot::isUniformImage(const QImage& image) {
  if (image.isNull()) return false;
  const QImage small = image.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_ARGB32);
  const QColor first = small.pixelColor(0, 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const QColor c = small.pixelColor(x, y);
      if (std::abs(c.redF() - first.redF()) > 0.02 ||
          std::abs(c.greenF() - first.greenF()) > 0.02 ||
          std::abs(c.blueF() - first.blueF()) > 0.02)
        return false;
    }
  }
  return true;
}

QString WindowSnapshot::patchLabel(const Patch& patch, const QString& note, bool captured) {
  QString label = patch.kind;
  if (!note.isEmpty()) label += QLatin1Char('(') + note + QLatin1Char(')');
  label += QLatin1Char('@') + QString::number(int(patch.rect.width())) + QLatin1Char('x') +
           QString::number(int(patch.rect.height()));
  if (!captured) label += QStringLiteral(":失败");
  return label;
}

QList<WindowSnapshot::Patch> WindowSnapshot::findPatches(QWidget* content) {
  QList<Patch> patches;
  const QRectF bounds(QPointF(0, 0), QSizeF(content->size()));
  std::function<void(QWidget*)> visit = [&](QWidget* parent) {
    for (QObject* child : parent->children()) {
      auto* view = qobject_cast<QWidget*>(child);
      if (!view || view->isWindow()) continue;
      if (!view->isHidden()) {
        QString kind;
        QWidget* source = view;
        if (QString::fromLatin1(view->metaObject()->className())
                .contains(QStringLiteral("WebEngineView"))) {
          kind = QStringLiteral("web");
        } else if (qobject_cast<QTextEdit*>(view) || qobject_cast<QPlainTextEdit*>(view)) {
          kind = QStringLiteral("text");
          source = static_cast<QAbstractScrollArea*>(view)->viewport();
        }
        if (!kind.isEmpty() && source->width() > 4 && source->height() > 4) {
          const QRectF rect(QPointF(source->mapTo(content, QPoint(0, 0))), QSizeF(source->size()));
          if (rect.intersects(bounds)) patches << Patch{rect, kind, source};
        }
      }
      visit(view);
    }
  };
  visit(content);
  return patches;
}

std::optional<QString> WindowSnapshot::writePNG(const QImage& image, const QString& path,
                                                Write write) {
  const auto data = encodePNG(image);
  if (!data) return QStringLiteral("PNG 编码失败");
  if (write == Write::replace)
    return replaceFileAtomically(path, *data,
                                 {.newFile = AtomicWriteOptions::NewFile::userDefault});
  // A new file only: never over an existing one and never through a symbolic link.
  const int fd = ::open(QFile::encodeName(path).constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return QString::fromLocal8Bit(strerror(errno));
  qsizetype written = 0;
  while (written < data->size()) {
    const ssize_t n = ::write(fd, data->constData() + written, size_t(data->size() - written));
    if (n < 0) {
      if (errno == EINTR) continue;
      const QString reason = QString::fromLocal8Bit(strerror(errno));
      ::close(fd);
      ::unlink(QFile::encodeName(path).constData());
      return reason;
    }
    written += n;
  }
  ::close(fd);
  return std::nullopt;
}

void WindowSnapshot::captureSnapshot(const QString& path, const QString& tag, int popover,
                                     const QString& route, Write write) {
  QList<QWidget*> windows;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isWindow() && !widget->inherits("QMenu")) windows << widget;
  for (qsizetype i = 0; i < windows.size(); ++i) {
    QWidget* w = windows.at(i);
    snapshotLog(QStringLiteral("snapshot win[") + QString::number(i) + QStringLiteral("] key=") +
                yesNo(w == QApplication::activeWindow()) + QStringLiteral(" vis=") +
                yesNo(w->isVisible()) + QStringLiteral(" occl=") + yesNo(hasVisibleSurface(w)) +
                QStringLiteral(" frame=") + QString::number(w->width()) + QLatin1Char('x') +
                QString::number(w->height()) + QStringLiteral(" title=") +
                LoggedText::typed(w->windowTitle()) + QStringLiteral(" class=") +
                QString::fromLatin1(w->metaObject()->className()));
  }

  QWidget* window = nullptr;
  if (popover >= 1) {
    QList<QWidget*> popovers;
    for (QWidget* w : windows)
      if (w->isVisible() &&
          QString::fromLatin1(w->metaObject()->className()).contains(QStringLiteral("Popover")))
        popovers << w;
    if (popovers.size() < popover) {
      snapshotLog(QStringLiteral("snapshot popover=") + QString::number(popover) +
                  QStringLiteral(" 但当前只有 ") + QString::number(popovers.size()) +
                  QStringLiteral(" 个弹出面板，未截图"));
      return;
    }
    window = popovers.at(popover - 1);
  } else {
    window = QApplication::activeWindow();
    if (!window) {
      for (QWidget* w : windows)
        if (w->isVisible() && w->width() > 300) {
          window = w;
          break;
        }
    }
  }
  if (!window) {
    snapshotLog(QStringLiteral("snapshot 无可用窗口 tag=") + tag);
    return;
  }
  if (window->width() <= 1 || window->height() <= 1) {
    snapshotLog(QStringLiteral("snapshot 尺寸异常 tag=") + tag);
    return;
  }

  const QString lowered = route.toLower();
  const bool allowed = screenCaptureAllowed && screenCaptureAllowed();
  if (lowered == QStringLiteral("compose")) {
    compose(window, path, tag, write);
  } else if (lowered == QStringLiteral("auto")) {
    if (!allowed) {
      snapshotLog(
          QStringLiteral("snapshot 未授权录屏 → auto 直接走 compose（不弹授权框）；要 SCK "
                         "真合成像素请显式 route=window"));
      compose(window, path, tag, write);
    } else {
      captureWindowPixels(window, path, tag, true, write);
    }
  } else if (lowered == QStringLiteral("window")) {
    if (!allowed)
      snapshotLog(
          QStringLiteral("snapshot 未获录屏权限，已发起申请 → ") +
          QStringLiteral("仍未授权：到「系统设置 → 隐私与安全性 → 屏幕录制」把 Velto 打开（Debug "
                         "包是独立条目）"));
    captureWindowPixels(window, path, tag, false, write);
  } else {
    captureInProcess(window, route, path, tag, write);
  }
}

bool WindowSnapshot::captureWindowPixels(QWidget* window, const QString& path, const QString& tag,
                                         bool withFallback, Write write) {
  const bool allowed = screenCaptureAllowed && screenCaptureAllowed();
  QString reason;
  QImage image;
  if (!allowed || !hasVisibleSurface(window) || !window->screen()) {
    reason = QStringLiteral("窗口 id=") + QString::number(quint32(window->winId())) +
             QStringLiteral(" 不在可共享清单里（多半是没上屏或没权限）");
  } else {
    image = window->screen()->grabWindow(window->winId()).toImage();
    if (image.isNull()) reason = QStringLiteral("截取窗口失败");
  }
  if (reason.isEmpty()) {
    if (const auto failed = writePNG(image, path, write))
      reason = *failed;
    else {
      snapshotLog(QStringLiteral("snapshot 写出 ") + path + QLatin1Char(' ') +
                  QString::number(image.width()) + QLatin1Char('x') +
                  QString::number(image.height()) + QStringLiteral(" tag=") + tag +
                  QStringLiteral(" route=window"));
      return true;
    }
  }
  snapshotLog(QStringLiteral("snapshot SCK 失败：") + reason + QStringLiteral(" 已授权录屏=") +
              yesNo(allowed) + QStringLiteral(" tag=") + tag +
              (withFallback ? QStringLiteral("（回落进程内自绘）")
                            : QStringLiteral("（route=window 不回落）")));
  // A file the failed attempt did not write may still be wanted from the composition; one it
  // refused to replace stays refused there too.
  if (withFallback) compose(window, path, tag, write);
  return false;
}

void WindowSnapshot::captureInProcess(QWidget* window, const QString& route, const QString& path,
                                      const QString& tag, Write write) {
  const double scale = window->devicePixelRatioF();
  const bool any = route == QStringLiteral("auto");
  struct Renderer {
    const char* name;
    std::function<QImage()> render;
  };
  const Renderer renderers[] = {
      {"focus", [&] { return hasVisibleSurface(window) ? window->grab().toImage() : QImage(); }},
      {"pdf", [&] { return pdfImage(window, scale); }},
      {"layer", [&] { return layerImage(window, scale); }},
      {"cacheDisplay", [&] { return window->grab().toImage(); }},
  };
  for (const Renderer& renderer : renderers) {
    if (!any && route != QLatin1String(renderer.name)) continue;
    const QImage image = renderer.render();
    if (image.isNull()) continue;
    if (const auto failed = writePNG(image, path, write)) {
      snapshotLog(QStringLiteral("snapshot 写文件失败 ") + *failed);
      return;
    }
    snapshotLog(QStringLiteral("snapshot 写出 ") + path + QLatin1Char(' ') +
                QString::number(window->width()) + QLatin1Char('x') +
                QString::number(window->height()) + QStringLiteral(" tag=") + tag +
                QStringLiteral(" route=") + QLatin1String(renderer.name));
    return;
  }
  if (!any)
    snapshotLog(QStringLiteral("snapshot 指定路线 route=") + route +
                QStringLiteral(" 渲染失败（不回落其它路线，避免出假图）tag=") + tag);
  snapshotLog(QStringLiteral("snapshot 渲染失败 tag=") + tag);
}

void WindowSnapshot::compose(QWidget* window, const QString& path, const QString& tag,
                             Write write) {
  const double scale = window->devicePixelRatioF();
  QImage base = layerImage(window, scale);
  if (base.isNull()) base = window->grab().toImage();
  if (base.isNull()) {
    snapshotLog(QStringLiteral("snapshot compose 打底渲染失败 tag=") + tag);
    return;
  }
  const QList<Patch> patches = findPatches(window);
  QStringList labels;
  QList<QPair<QRectF, QImage>> pieces;
  for (const Patch& patch : patches) {
    QImage image;
    QString note;
    QPointer<QWidget> view = patch.view;
    if (!view) {
      labels << patchLabel(patch, note, false);
      continue;
    }
    if (patch.kind == QStringLiteral("web")) {
      if (view->width() <= 1 || view->height() <= 1) {
        note = QStringLiteral("零尺寸");
      } else {
        image = view->grab().toImage();
        note = QStringLiteral("snapshot");
        if (isUniformImage(image) && hasVisibleSurface(window) && window->screen()) {
          const QPoint at = view->mapTo(window, QPoint(0, 0));
          image = window->screen()
                      ->grabWindow(window->winId(), at.x(), at.y(), view->width(), view->height())
                      .toImage();
          note = QStringLiteral("pixels");
        }
        if (image.isNull() || isUniformImage(image)) {
          image = {};
          note = QStringLiteral("均匀");
        }
      }
    } else if (view->width() > 1 && view->height() > 1) {
      image = view->grab().toImage();
    }
    labels << patchLabel(patch, note, !image.isNull());
    if (!image.isNull()) pieces.append({patch.rect, image});
  }

  const int pw = pixels(window->width(), scale);
  const int ph = pixels(window->height(), scale);
  if (pw < 1 || ph < 1) {
    snapshotLog(QStringLiteral("snapshot compose 位图创建失败 tag=") + tag);
    return;
  }
  QImage canvas(pw, ph, QImage::Format_ARGB32_Premultiplied);
  canvas.setDevicePixelRatio(scale);
  canvas.fill(Qt::transparent);
  {
    QPainter painter(&canvas);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(window->size())), base);
    for (const auto& [rect, image] : pieces) painter.drawImage(rect, image);
  }
  if (const auto failed = writePNG(canvas, path, write)) {
    if (*failed == QStringLiteral("PNG 编码失败"))
      snapshotLog(QStringLiteral("snapshot compose PNG 编码失败 tag=") + tag);
    else
      snapshotLog(QStringLiteral("snapshot compose 写文件失败 ") + *failed);
    return;
  }
  snapshotLog(QStringLiteral("snapshot 写出 ") + path + QLatin1Char(' ') + QString::number(pw) +
              QLatin1Char('x') + QString::number(ph) + QStringLiteral(" tag=") + tag +
              QStringLiteral(" route=compose ") + QStringLiteral("打底=layer 补丁=[") +
              (labels.isEmpty() ? QStringLiteral("无补丁") : labels.join(QLatin1Char(','))) +
              QStringLiteral("] 未覆盖:QScrollArea(聊天气泡) ") +
              QStringLiteral("图上黑色块=没抓到的透明区(不是 UI 真空白) ") +
              QStringLiteral("⚠️qlthumb 是同文件替身不是窗口抓拍"));
}
