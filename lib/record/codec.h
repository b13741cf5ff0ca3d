/* Codec registries: the records that codec libraries register, and registering, unregistering and looking them up. */
#ifndef ZARNEL_CODEC_H
#define ZARNEL_CODEC_H

#include <stdint.h>
#include "zexport.h"

ZARNEL_BEGIN_C

typedef struct S_AppData S_AppData;
typedef struct S_ImageDescriptor S_ImageDescriptor;
typedef struct S_Frame S_Frame;

/* A transfer syntax UID, codec identifier or library name: at most 64 characters, terminated.
   Every copy into a CodecID takes at most 64 characters and terminates. */
#define CODECID_CHARS 64
typedef char CodecID[CODECID_CHARS + 1];

/* Operations of codec libraries; every result is 0 for success.
   These records and types are the interface of codec libraries loaded at run time: their layout,
   field order and widths are fixed. */

/* Entry point of a codec library: registers its codecs with RegisterCodec, then itself with
   RegisterCodecLibrary. app_private is the S_AppData; cmdline is the option text or null. */
typedef int16_t (*codeclibraryinit_func)(void *app_private, const char *cmdline);
/* Releases a library; receives the library's priv. */
typedef int16_t (*codeclibrarydone_func)(void *priv);
/* Prepares a coder or decoder for one Pixel Data value. */
typedef int16_t (*codecinit_func)(void *kernel_private, S_ImageDescriptor *image);
/* Ends the work on that value. */
typedef int16_t (*codecdone_func)(void *kernel_private);
/* Codes every frame. */
typedef int16_t (*coder_func)(void *kernel_private);
/* Decodes the frame numbered frame->FrameNumber into frame. */
typedef int16_t (*decoder_func)(void *kernel_private, S_Frame *frame);

/* One registered codec library. */
typedef struct S_CodecLibrary {
    CodecID name;                 /* "native", "png", "interfile" or a run-time library's own */
    void *priv;                   /* library-wide settings, owned by the library */
    codeclibrarydone_func done;   /* called with priv when replaced or unregistered; may be null */
} S_CodecLibrary;

/* One registered coder or decoder. */
typedef struct S_Codec {
    CodecID libraryname;          /* name of the library that registered it */
    CodecID name;                 /* role word: "coder" or "decoder" for the built-in libraries */
    CodecID ID;                   /* transfer syntax UID or codec identifier served */
    int16_t isCoder;              /* 1 coder, 0 decoder */
    codecinit_func init;          /* may be null */
    codecdone_func done;          /* may be null */
    union {
        coder_func coder;
        decoder_func decoder;
    } codec;                      /* the body, as isCoder says */
} S_Codec;

/* The registries own heap copies of the registered records; a slot may be empty (null). */
typedef struct S_CodecLibRegistry {
    uint16_t NumberOfEntries;     /* number of slots */
    S_CodecLibrary **entries;
} S_CodecLibRegistry;

typedef struct S_CodecRegistry {
    uint16_t NumberOfEntries;     /* number of slots */
    S_Codec **entries;
} S_CodecRegistry;

/* Stores a copy of entry in app_private's (an S_AppData) library registry. A library already
   registered under the same name (exact comparison) is replaced in its slot, after its done has run
   with its priv; otherwise a slot is appended. 0, also for a null entry (nothing stored); -1 for a
   null app_private or when out of memory or slots (the registry is then unchanged). */
ZARNEL_API int16_t RegisterCodecLibrary(void *app_private, const S_CodecLibrary *entry);

/* Stores a copy of entry in the lowest empty codec slot, or in a slot appended at the end; no
   check for duplicates. 0, also for a null entry; -1 for a null app_private or when out of memory
   or slots (the registry is then unchanged). */
ZARNEL_API int16_t RegisterCodec(void *app_private, const S_Codec *entry);

/* Removes every library named like entry (exact; its done runs with its priv) and every codec
   whose libraryname is that name; the slots become empty, the counts stay. entry may itself be a
   registered record. 0 (nothing for null). */
ZARNEL_API int16_t UnregisterCodecLibrary(S_AppData *App, const S_CodecLibrary *entry);

/* Removes every codec whose libraryname, ID and isCoder equal those of entry (exact). 0. */
ZARNEL_API int16_t UnregisterCodec(S_AppData *App, const S_Codec *entry);

/* Unregisters every library in slot order, frees every remaining codec and both arrays; both
   registries end empty (count 0, no array). Harmless on empty registries. */
ZARNEL_API void done_CodecLibraryRegistry(S_AppData *App);

/* The codec of the highest slot whose ID equals id without regard to the case of ASCII letters and
   whose isCoder equals iscoder (1 coder, 0 decoder); null when none. The record stays owned by the
   registry. */
ZARNEL_API S_Codec *get_codec(S_CodecRegistry *codecreg, const char *id, int iscoder);

/* The library of the highest slot whose name equals libraryname without regard to case; null when none. */
ZARNEL_API S_CodecLibrary *get_codeclib(S_CodecLibRegistry *codeclibreg, const char *libraryname);

/* The same lookups comparing exactly (case-sensitive), as the codec kernel uses them. */
ZARNEL_API S_Codec *get_codec_exact(S_CodecRegistry *codecreg, const char *id, int iscoder);
ZARNEL_API S_CodecLibrary *get_codeclib_exact(S_CodecLibRegistry *codeclibreg, const char *libraryname);

ZARNEL_END_C

#endif
