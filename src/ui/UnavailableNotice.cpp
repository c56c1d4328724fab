#include "ui/UnavailableNotice.h"

#include "ui/DesignTokens.h"

#include <QLabel>
#include <QVBoxLayout>

UnavailableNotice::UnavailableNotice(const QString& text, QWidget* parent)
    : QWidget(parent), label_(new QLabel(text, this)) {
  // Colours from the application palette, which the theme sets, so the notice follows it.
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  label_->setObjectName(QStringLiteral("unavailable-notice"));
  label_->setAlignment(Qt::AlignCenter);
  label_->setWordWrap(true);
  label_->setFont(DesignTokens::formTextFont());
  label_->setForegroundRole(QPalette::PlaceholderText);
  column->addWidget(label_, 0, Qt::AlignCenter);
}

QString UnavailableNotice::text() const {
  return label_->text();
}

void UnavailableNotice::setText(const QString& text) {
  label_->setText(text);
}

QString UnavailableNotice::notInThisVersion(const QString& what) {
  if (what.isEmpty()) return QStringLiteral("这部分内容在此版本中暂不可用");
  return QStringLiteral("此版本暂不提供「%1」").arg(what);
}

QString UnavailableNotice::webEngineUnavailable(const QString& what) {
  if (what.isEmpty()) return QStringLiteral("网页组件无法在此环境中运行，无法显示网页");
  return QStringLiteral("网页组件无法在此环境中运行，无法显示「%1」").arg(what);
}

QString UnavailableNotice::cannotOpenHere(const QString& what) {
  if (what.isEmpty()) return QStringLiteral("此版本暂时无法打开这项内容");
  return QStringLiteral("此版本暂时无法打开「%1」").arg(what);
}
