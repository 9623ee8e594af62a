#include "writer/writer.h"

namespace Quillon::Kernel::Codecs {

ResultCode XpmSave(SAVEDISPATCH&) { return ResultCode::ErrorFileFormat; }

}  // namespace Quillon::Kernel::Codecs
