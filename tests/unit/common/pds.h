// Test helpers for Pixel Data descriptors over a file: a fresh descriptor, and the indexing of a
// native value that fills the file from its first byte.
#ifndef ZARNEL_TESTS_SUPPORT_PDS_H
#define ZARNEL_TESTS_SUPPORT_PDS_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "appdata.h"
#include "codeckernel.h"
#include "pixindex.h"
#include "dicomobj.h"

namespace pdstest {

// A descriptor of image for the value in datafile (not copied: it must outlive the descriptor),
// held in transfer syntax ts and named by uid; no frames yet. Allocated with calloc: free() it.
inline S_PixelData *new_descriptor(const S_ImageDescriptor &im, const char *datafile, E_TransferSyntax ts,
                                   const char *uid)
{
    auto *pds = static_cast<S_PixelData *>(std::calloc(1, sizeof(S_PixelData)));
    if (pds == nullptr)
        return nullptr;
    pds->allocsize = sizeof(S_PixelData);
    pds->Image = im;
    pds->datafilename = const_cast<char *>(datafile);
    pds->TransferSyntax = ts;
    std::strncpy(pds->PixelTransferSyntax, uid, CODECID_CHARS);
    return pds;
}

// Indexes the native value of length bytes that starts the descriptor's file, in the descriptor's
// transfer syntax, and notes its offset and length in the descriptor. 0; -1 when the file cannot be opened or skip_pixeldata refuses the value.
inline int16_t index_native(S_PixelData **pds, uint32_t length)
{
    FILE *f = std::fopen((*pds)->datafilename, "rb");
    if (f == nullptr)
        return -1;
    (*pds)->dataoffset = 0;
    (*pds)->datalength = length;   // as the reader notes it
    int16_t r = skip_pixeldata(f, pds, (*pds)->TransferSyntax, length);
    std::fclose(f);
    return r;
}

}  // namespace pdstest

#endif
