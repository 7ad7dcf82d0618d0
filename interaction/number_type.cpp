// The number type in use.
#include "interaction/number_type.h"

namespace {

NumberType* installed = nullptr;

}  // namespace

void use_number_type(NumberType* type) { installed = type; }

NumberType& number_type() { return installed ? *installed : float_numbers(); }
