#include "features/dataanalysis/DAViewKit.h"

namespace DAViewKit {

DataAnalysisColors colours() {
  return DataAnalysisColors::current();
}

}  // namespace DAViewKit
