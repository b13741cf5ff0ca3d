/* In-place byte-order reversal of one value. */
#include "swapbyte.h"

#include <utility>

void swapbytes(char *ptr, int16_t n)
{
    if (ptr == nullptr || n < 2)
        return;
    for (int16_t i = 0, j = static_cast<int16_t>(n - 1); i < j; i++, j--)
        std::swap(ptr[i], ptr[j]);
}
