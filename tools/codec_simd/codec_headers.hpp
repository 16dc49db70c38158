// The codec's internal declarations, for the files that replace its hot loops.
#pragma once

extern "C" {
#include "SKP_Silk_main_FIX.h"
#include "SKP_Silk_resampler_private.h"
#include "SKP_Silk_resampler_rom.h"
}
