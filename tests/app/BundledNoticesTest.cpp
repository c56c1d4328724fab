// What the app ships of others' work carries their licences: every shipped page has the notices
// of the packages bundled into it, and each icon set its licence beside it.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

// Q_INIT_RESOURCE declares the resource's function in the enclosing namespace, so this stays
// outside; the app initialises these on first drawing, a test may run before that.
static void initIconResources() {
  Q_INIT_RESOURCE(icons);
  Q_INIT_RESOURCE(sidebar_icons);
}

namespace {

QString noticeResourceText(const QString& name) {
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// The text between a package's heading ("name@version", or "name (inside <bundle>)" for a package
// inside a pre-built bundle, on a line of its own under a rule) and the next rule, or an empty
// string when the package is not listed.
QString packageSection(const QString& notices, const QString& package) {
  const QString rule(80, u'=');
  const QRegularExpression heading(QStringLiteral("^%1\\n%2(@\\S+| \\(inside [^)]+\\))\\n")
                                       .arg(rule, QRegularExpression::escape(package)),
                                   QRegularExpression::MultilineOption);
  const QRegularExpressionMatch match = heading.match(notices);
  if (!match.hasMatch()) return {};
  const qsizetype end = notices.indexOf(rule, match.capturedEnd());
  return notices.mid(match.capturedEnd(), end < 0 ? -1 : end - match.capturedEnd());
}

TEST(BundledNoticesTest, EveryShippedPageCarriesTheNoticesOfThePackagesItBundles) {
  const QStringList pages = QDir(QStringLiteral(":/velto-page")).entryList(QDir::Dirs);
  ASSERT_TRUE(pages.contains(QStringLiteral("office-editor"))) << pages.join(u' ').toStdString();
  const QString build = qEnvironmentVariable(
      "VELTO_BUILD_DIR", QDir(QCoreApplication::applicationDirPath() + "/../..").absolutePath());
  for (const QString& page : pages) {
    SCOPED_TRACE(page.toStdString());
    const QString notices =
        noticeResourceText(QStringLiteral(":/velto-page/%1/THIRD-PARTY-NOTICES.txt").arg(page));
    ASSERT_FALSE(notices.isEmpty());
    // Only package names and their own file names: no folder of the machine that built it.
    EXPECT_FALSE(notices.contains(build));
    EXPECT_FALSE(notices.contains(QLatin1String("/node_modules/")));
  }

  // A package each page is known to bundle, and a line of its licence's own text.
  const struct {
    const char* page;
    const char* package;
    const char* licenceLine;
  } cases[] = {
      {"office-editor", "jszip", "Permission is hereby granted, free of charge"},
      {"office-editor", "react", "Permission is hereby granted, free of charge"},
      {"office-editor", "pdfjs-dist", "Apache License"},
      // The PDF character maps inside pdfjs-dist have a licence of their own.
      {"office-editor", "pdfjs-dist", "Adobe Systems Incorporated"},
      {"office-editor", "dompurify", "Apache License"},
      // A package published without a licence file carries the text kept for it in the tree.
      {"sheet-preview", "@fortune-sheet/react", "published without a licence file"},
      {"sheet-preview", "@fortune-sheet/react", "Permission is hereby granted, free of charge"},
      {"sheet-preview", "react-dom", "Permission is hereby granted, free of charge"},
      {"swiss-ppt", "@fontsource/inter", "SIL OPEN FONT LICENSE"},
      // Packages inside pre-built bundles: ExcelJS's browser build, pdf.js's legacy build.
      {"office-editor", "ieee754", "Fair Oaks Labs"},
      {"office-editor", "saxes", "ISC"},
      {"office-editor", "elliptic", "Permission is hereby granted, free of charge"},
      {"office-editor", "core-js", "Permission is hereby granted, free of charge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.package);
    const QString section = packageSection(
        noticeResourceText(
            QStringLiteral(":/velto-page/%1/THIRD-PARTY-NOTICES.txt").arg(QLatin1String(c.page))),
        QLatin1String(c.package));
    ASSERT_FALSE(section.isEmpty());
    EXPECT_TRUE(section.contains(QLatin1String(c.licenceLine)));
  }
}

TEST(BundledNoticesTest, EachIconSetShipsItsLicence) {
  initIconResources();
  for (const char* name : {":/icons/LICENSE", ":/sidebar/icons/LICENSE"}) {
    SCOPED_TRACE(name);
    const QString licence = noticeResourceText(QLatin1String(name));
    EXPECT_TRUE(licence.contains(QLatin1String("Lucide Icons and Contributors")));
    EXPECT_TRUE(licence.contains(QLatin1String("copyright notice and this permission notice")));
  }
}

}  // namespace
