// The entries of the types, each defined in the file of its type.
#pragma once

#include "types/columnType.h"

extern const typeEntry intType;
extern const typeEntry dateType;
extern const typeEntry timestampType;
extern const typeEntry decimalType;
extern const typeEntry labelType;
extern const typeEntry textType;
extern const typeEntry uuidType;
