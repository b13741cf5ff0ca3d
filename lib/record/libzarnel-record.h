/* Internals of the record layer for its modules and those above: the native transfer syntaxes. */
#ifndef ZARNEL_LIBZARNEL_RECORD_H
#define ZARNEL_LIBZARNEL_RECORD_H

#include "appdata.h"
#include "libzarnel.h"

#define ZK_UID_IMPLICIT_LE "1.2.840.10008.1.2"
#define ZK_UID_EXPLICIT_LE "1.2.840.10008.1.2.1"
#define ZK_UID_EXPLICIT_BE "1.2.840.10008.1.2.2"

/* The UID of a native transfer syntax (PS3.5 A.1, A.2, A.3); "" for any other value. */
static inline const char *zk_ts_uid(E_TransferSyntax ts)
{
    switch (ts) {
    case TS_ImplicitVRLittleEndian: return ZK_UID_IMPLICIT_LE;
    case TS_ExplicitVRLittleEndian: return ZK_UID_EXPLICIT_LE;
    case TS_ExplicitVRBigEndian: return ZK_UID_EXPLICIT_BE;
    default: return "";
    }
}

/* The syntax a Transfer Syntax UID names: one of the three native ones, TS_Encapsulated for any
   other UID. uid is compared up to its first zero byte. */
static inline E_TransferSyntax zk_uid_ts(const char *uid)
{
    if (strcmp(uid, ZK_UID_IMPLICIT_LE) == 0)
        return TS_ImplicitVRLittleEndian;
    if (strcmp(uid, ZK_UID_EXPLICIT_LE) == 0)
        return TS_ExplicitVRLittleEndian;
    if (strcmp(uid, ZK_UID_EXPLICIT_BE) == 0)
        return TS_ExplicitVRBigEndian;
    return TS_Encapsulated;
}

/* Whether ts is one of the three native transfer syntaxes: 1 for them, 0 for TS_Encapsulated and
   for a value that names no syntax (TS_Default, TS_na). */
static inline int zk_is_native_ts(E_TransferSyntax ts)
{
    return ts == TS_ImplicitVRLittleEndian || ts == TS_ExplicitVRLittleEndian || ts == TS_ExplicitVRBigEndian;
}

#endif
