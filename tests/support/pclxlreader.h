// The PCL XL stream reader lives in the host library, which the host program
// and the tests share; tests keep including it from here.
#pragma once

#include "host/pclxlreader.h"
