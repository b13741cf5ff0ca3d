// Fuzz target: the readers of Interfile values in the converter, one value per line: dates and
// times (DA and TM only ever of digits), integers within their range, decimals and milliseconds,
// and decimals written back as DS (at most 16 characters of a number).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dtconv.h"
#include "relhelp.h"

namespace {

bool digits(const char *s, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

void check(const std::string &value)
{
    char out[8];
    if (DateFormat_to_DA(value.c_str(), out) == 0 && !digits(out, 8))
        std::abort();
    if (TimeFormat_to_TM(value.c_str(), out) == 0 && !digits(out, 6))
        std::abort();
    static const int64_t ranges[][2] = {{INT16_MIN, INT16_MAX}, {0, UINT16_MAX}, {INT32_MIN, INT32_MAX},
                                        {INT64_MIN, INT64_MAX}};
    for (const auto &r : ranges) {
        int64_t v = 0;
        if (i2d_parse_int(value.c_str(), r[0], r[1], &v) == I2D_NUMBER && (v < r[0] || v > r[1]))
            std::abort();
    }
    double d = 0;
    if (i2d_parse_decimal(value.c_str(), &d) == I2D_NUMBER) {
        if (!std::isfinite(d))
            std::abort();
        char ds[I2D_DSSIZE];
        i2d_ds_text(d, ds);
        size_t n = std::strlen(ds);
        char *end = nullptr;
        if (n == 0 || n > 16 || std::strspn(ds, "0123456789+-.e") != n || (std::strtod(ds, &end), *end != '\0'))
            std::abort();
    }
    int64_t ms = 0;
    if (i2d_milliseconds(value.c_str(), &ms) == I2D_NUMBER && (ms < INT32_MIN || ms > INT32_MAX))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        check(text.substr(start, end - start));
        start = end + 1;
    }
    return 0;
}
