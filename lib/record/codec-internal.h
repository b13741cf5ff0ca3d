/* What the built-in codec libraries tell the kernel about their codecs; not exported. */
#ifndef ZARNEL_CODEC_INTERNAL_H
#define ZARNEL_CODEC_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include "codec.h"

/* The record of a codec library has no room for more than its operations (its layout is the
   interface of libraries built apart), so what the kernel may rely on beyond that is a flag that
   the registry keeps beside its copy of the record. Only the built-in libraries set flags; every
   codec registered through RegisterCodec has none, and the kernel treats it by the contract alone. */

/* The coder hands every decoded frame over unchanged, as one fragment of decodedframesize bytes;
   the decoder copies the coded frame (already in host order) into the decoded one and zero-fills
   what a short frame lacks. The kernel may then write native output frame by frame as it is
   decoded, and take a native source's coded frame as the decoded frame. */
#define CODEC_PLAIN_COPY 0x0001u

/* The coder hands every frame as one fragment (FragmentNumber 0), frames 1 to NumberOfFrames in
   that order, each once, and nothing else. The kernel may then write an encapsulated value item by
   item as the fragments arrive, patching its Basic Offset Table afterwards, instead of collecting
   the coded value first. */
#define CODEC_FRAMES_IN_ORDER 0x0002u

/* RegisterCodec with flags kept beside the copy of entry. */
int16_t codec_register_flagged(void *app_private, const S_Codec *entry, uint16_t flags);

/* A built-in decoder's decoding of one coded frame held in memory (size bytes at coded) into
   frame (its data and allocatedsize; FrameNumber, datasize and skip set as the kernel sets them
   for the decoder), with decoder_private the working record that the decoder's init made. It
   changes nothing but frame and error, so frames are decoded with it on several threads at once.
   0; -1 with why in error (errorsize bytes, "" when there is nothing to say). */
typedef int16_t (*codec_frame_decoder)(const void *decoder_private, const uint8_t *coded, uint32_t size,
                                       S_Frame *frame, char *error, size_t errorsize);

/* codec_register_flagged for a decoder that also decodes frames held in memory with decode. */
int16_t codec_register_frame_decoder(void *app_private, const S_Codec *entry, uint16_t flags,
                                     codec_frame_decoder decode);

/* The in-memory decoding a registered codec was registered with; null for none or null. */
codec_frame_decoder codec_frame_decoder_of(const S_Codec *codec);

/* The flags a registered codec (a record of the registry, as get_codec gives it) was registered
   with; 0 for null. */
uint16_t codec_flags(const S_Codec *codec);

#endif
