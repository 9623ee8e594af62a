#include "reader/loader.h"

namespace Quillon::Kernel::Codecs {

ResultCode XpmLoad(const LOADDISPATCH&) { return ResultCode::ErrorFileFormat; }

}  // namespace Quillon::Kernel::Codecs
