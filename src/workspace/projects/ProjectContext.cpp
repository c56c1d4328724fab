#include "workspace/projects/ProjectContext.h"

#include "workspace/projects/ProjectCriteriaStore.h"
#include "workspace/projects/ProjectMemoryBoard.h"

#include <QStringList>

namespace ProjectContext {

std::optional<QString> stableContext(const QString& folder) {
  QStringList pieces;
  if (const std::optional<QString> memory = ProjectMemoryBoard::promptSection(folder))
    pieces.append(*memory);
  if (const std::optional<QString> criteria = ProjectCriteriaStore::promptSection(folder))
    pieces.append(*criteria);
  if (pieces.isEmpty()) return std::nullopt;
  return pieces.join(QStringLiteral("\n\n"));
}

}  // namespace ProjectContext
