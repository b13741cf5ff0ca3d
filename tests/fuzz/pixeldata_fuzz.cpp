// Fuzz target of the Pixel Data value indexer (skip_pixeldata).
// Input: byte 0 chooses the data set syntax (low 2 bits) and whether the value length is defined
// (bit 2) and a descriptor is given (bit 3); bytes 1-2 the number of frames, bytes 3-4 the frame
// size; the rest is the value, read from memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codeckernel.h"
#include "pixindex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 6 || size > (1u << 20))
        return 0;
    const E_TransferSyntax syntaxes[] = {TS_Encapsulated, TS_ImplicitVRLittleEndian, TS_ExplicitVRLittleEndian,
                                         TS_ExplicitVRBigEndian};
    E_TransferSyntax ts = syntaxes[data[0] & 3];
    bool defined = data[0] & 4;
    bool with_descriptor = !(data[0] & 8);
    uint16_t frames = uint16_t(data[1] | data[2] << 8);
    uint32_t framesize = uint32_t(data[3] | data[4] << 8);
    const uint8_t *value = data + 5;
    size_t n = size - 5;

    // fmemopen needs a buffer it may treat as its own, of at least one byte.
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(n));
    if (!copy)
        return 0;
    std::memcpy(copy, value, n);
    FILE *f = fmemopen(copy, n, "rb");
    if (!f) {
        std::free(copy);
        return 0;
    }
    auto *pds = static_cast<S_PixelData *>(std::calloc(1, sizeof(S_PixelData)));
    pds->allocsize = sizeof(S_PixelData);
    pds->Image.NumberOfFrames = frames;
    pds->Image.decodedframesize = framesize;
    pds->Image.BitsAllocated = 8;
    T_VR_UL length = defined ? T_VR_UL(n) : 0xFFFFFFFFu;
    int16_t r = skip_pixeldata(f, with_descriptor ? &pds : nullptr, ts, length);
    long end = std::ftell(f);
    // Every row lies inside the value, the record holds its rows, the file is not left past its end.
    if (end < 0 || size_t(end) > n)
        __builtin_trap();
    if (pds->allocsize != sizeof(S_PixelData) + pds->TotalNumberOfFragments * sizeof(S_EBOT))
        __builtin_trap();
    for (uint32_t i = 0; i < pds->TotalNumberOfFragments; i++) {
        const S_EBOT &row = pds->EBOT[i];
        if (uint64_t(row.Offset) + row.Size > n || row.FrameNumber == 0)
            __builtin_trap();
    }
    if (r != 0 && pds->TotalNumberOfFragments != 0)
        __builtin_trap();
    std::fclose(f);
    std::free(pds);
    std::free(copy);
    return 0;
}
