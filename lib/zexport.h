/* Export and linkage macros shared by every header of libzarnel. */
#ifndef ZARNEL_ZEXPORT_H
#define ZARNEL_ZEXPORT_H

/* The library is built with hidden visibility: only what a header marks ZARNEL_API is exported. */
#if defined(ZARNEL_BUILDING)
#define ZARNEL_API __attribute__((visibility("default")))
#else
#define ZARNEL_API
#endif

/* Declarations seen by run-time codec libraries have C linkage. */
#ifdef __cplusplus
#define ZARNEL_BEGIN_C extern "C" {
#define ZARNEL_END_C }
#else
#define ZARNEL_BEGIN_C
#define ZARNEL_END_C
#endif

/* printf-like functions get the format check. */
#define ZARNEL_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

#endif
