#pragma once

#include <QIcon>

// `base` with `count` in a red disc at its top-right corner ("99+" above 99), for the tray.
QIcon countBadgeIcon(const QIcon& base, qint64 count);
