// The picture switches that the first bytes of a framesnap fuzz input choose (window, sampling,
// frame, format): one reading for the fuzz target and for the unit test that runs its seeds.
#ifndef ZARNEL_TESTS_FUZZ_FRAMESNAP_SWITCHES_H
#define ZARNEL_TESTS_FUZZ_FRAMESNAP_SWITCHES_H

#include <cstddef>
#include <cstdint>

#include "greypic.h"

// The bytes of switches before the DICOM file.
constexpr size_t kFramesnapSwitchBytes = 6;

inline S_PictureSettings framesnap_fuzz_settings(const uint8_t *p)
{
    S_PictureSettings s;
    init_PictureSettings(&s);
    const int a = p[2], b = p[3];
    switch (p[0] % 6) {
    case 1: s.MSB_flag = 1, s.MSB = static_cast<int16_t>(a % 20); break;
    case 2: s.wcenter_flag = s.wwidth_flag = 1, s.wcenter = static_cast<int8_t>(a) * 16.5, s.wwidth = b * 8; break;
    case 3: s.minmax_flag = s.minimum_flag = s.maximum_flag = 1, s.minimum = static_cast<int8_t>(a) * 16, s.maximum = b * 16; break;
    case 4: s.minmax_flag = s.minimum_flag = 1, s.minimum = static_cast<int8_t>(a) * 16; break;
    case 5: s.minmax_flag = s.maximum_flag = 1, s.maximum = b * 16; break;
    default: break;
    }
    switch (p[1] % 7) {
    case 1: s.xsize_flag = 1, s.xsize = a % 64 + 1; break;
    case 2: s.ysize_flag = 1, s.ysize = b % 64 + 1; break;
    case 3: s.xsize_flag = s.ysize_flag = 1, s.xsize = a % 64 + 1, s.ysize = b % 64 + 1; break;
    case 4: s.xsub_flag = 1, s.xsub = a % 8 + 1; break;
    case 5: s.ysub_flag = 1, s.ysub = b % 8 + 1; break;
    case 6: s.xsub_flag = s.ysub_flag = 1, s.xsub = a % 8 + 1, s.ysub = b % 8 + 1; break;
    default: break;
    }
    s.framenumber = p[4] == 255 ? -1 : p[4] % 4;
    return s;
}

inline E_GraphicsFormat framesnap_fuzz_format(const uint8_t *p)
{
    return p[5] & 1 ? GF_PNG : GF_GIF;
}

#endif
