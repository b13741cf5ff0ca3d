/* Bytes of text: in-place case conversion, and what a terminal is shown for a control character. */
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

char shownchar(unsigned char c, int16_t keep_newlines)
{
    if (c >= 0x20 && c != 0x7F && (c < 0x80 || c > 0x9F))
        return static_cast<char>(c);
    if (c == '\n')
        return keep_newlines != 0 ? '\n' : ' ';
    if (c == '\t' || c == '\r' || c == '\v' || c == '\f')
        return ' ';
    return '.';
}
