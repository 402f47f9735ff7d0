// The PCL XL form of the colour-enhancement object, the one the per-device
// block holds.  Its image writer is not here yet.
#pragma once

#include "core/imaging/tonalis.h"

class CTonalisPCL6 : public CTonalis {};
