// Deep mode's seam: the operations installed by --deep, or none.
#include "imaging/deep_seam.h"

namespace {

const DeepModeOperations* installed = nullptr;

}  // namespace

void use_deep_mode(const DeepModeOperations* operations) { installed = operations; }

const DeepModeOperations* deep_mode() { return installed; }
