/* Interfile dates and times (yyyy:mm:dd, hh:mm:ss) as DICOM DA and TM values. */
#include "dtconv.h"

#include <cstdio>
#include <cstring>

#include "libzarnel.h"

namespace {

/* Reads blanks and then from min to max decimal digits at *p; the number, or -1. */
int read_number(const char *&p, int min, int max)
{
    while (zk_is_space(*p)) p++;
    int v = 0, n = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        // A digit beyond max fails the whole number instead of being left for the caller, so
        // "12345" read as a year gives -1 and v cannot overflow.
        if (++n > max) return -1;
        v = v * 10 + (*p - '0');
    }
    return n < min ? -1 : v;
}

bool at_end(const char *p)
{
    while (zk_is_space(*p)) p++;
    return *p == '\0';
}

bool leap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace

int16_t DateFormat_to_DA(const char *from, char *to)
{
    if (!from || !to) return -1;
    const char *p = from;
    int year = read_number(p, 4, 4);
    // Testing the number first means p moves only past a separator that directly follows it; a
    // blank before the ':' is refused.
    if (year < 1 || *p++ != ':') return -1;
    int month = read_number(p, 1, 2);
    if (month < 1 || month > 12 || *p++ != ':') return -1;
    int day = read_number(p, 1, 2);
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is already known to be 1 to 12, so the index stays in the table. February 2024
    // gives 28 + 1 = 29, February 1900 gives 28.
    int last = days[month - 1] + (month == 2 && leap(year) ? 1 : 0);
    if (day < 1 || day > last || !at_end(p)) return -1;
    char text[40];
    snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
    // Reached only after every check, so a failure leaves to untouched; the terminator is not
    // copied.
    memcpy(to, text, 8);
    return 0;
}

int16_t TimeFormat_to_TM(const char *from, char *to)
{
    if (!from || !to) return -1;
    const char *p = from;
    int hour = read_number(p, 1, 2);
    if (hour < 0 || hour > 23 || *p++ != ':') return -1;
    int minute = read_number(p, 1, 2);
    if (minute < 0 || minute > 59) return -1;
    int second = 0;
    // Without a second ':' the seconds stay 0, so "9:5" becomes 090500; other trailing text is
    // left for at_end to refuse.
    if (*p == ':') {
        p++;
        second = read_number(p, 1, 2);
        if (second < 0 || second > 60) return -1;
    }
    if (!at_end(p)) return -1;
    char text[40];
    snprintf(text, sizeof text, "%02d%02d%02d", hour, minute, second);
    memcpy(to, text, 6);
    return 0;
}
