/* In-place case conversion of a fixed number of bytes. */
#include "strtoup.h"

// The POSIX locale's classification is plain ASCII: no locale lookup, no surprises from LANG.
char *strtoupper(char *str, int32_t len)
{
    if (str == nullptr)
        return str;
    for (int32_t i = 0; i < len; i++)
        if (str[i] >= 'a' && str[i] <= 'z')
            str[i] = static_cast<char>(str[i] - 'a' + 'A');
    return str;
}

char *strtolower(char *str, int32_t len)
{
    if (str == nullptr)
        return str;
    for (int32_t i = 0; i < len; i++)
        if (str[i] >= 'A' && str[i] <= 'Z')
            str[i] = static_cast<char>(str[i] - 'A' + 'a');
    return str;
}
