// The codec's internal declarations, for the files that replace its hot loops.
#pragma once

extern "C" {
#include "SKP_Silk_main_FIX.h"
}
