// A skill package from the store: the archive unpacked into a fresh folder under the checks of
// size, entry count and paths, then the unpacked skill's description read the way the skill
// centre lists it, and the archive's names run through the skill id rules.
#include "FuzzSupport.h"

#include "workspace/skills/SkillPackage.h"
#include "workspace/skills/SkillsFolder.h"

VELTO_FUZZ_START(fuzz::App::core)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QTemporaryDir root;
  const QString destination = root.filePath(QStringLiteral("skill"));
  QDir(destination).removeRecursively();
  const QByteArray archive = fuzz::bytes(data, size);
  if (!SkillPackage::unpack(archive, destination)) {
    SkillsFolder::readDescription(destination);
    for (const QString& entry : QDir(destination).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      SkillsFolder::readDescription(destination + QLatin1Char('/') + entry);
  }
  const QString typed = QString::fromUtf8(archive.left(256));
  SkillsFolder::skillIdFromTyped(typed);
  SkillsFolder::isSingleComponent(typed);
  QDir(destination).removeRecursively();
  return 0;
}
