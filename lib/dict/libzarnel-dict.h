/* Internals of the dictionary layer for its modules and those above: the table of the value
   representations (vrtab-internal.h), definition-file readers. */
#ifndef ZARNEL_LIBZARNEL_DICT_H
#define ZARNEL_LIBZARNEL_DICT_H

#include "dicomdef.h"
#include "libzarnel-record.h"
#include "parsedef.h"
#include "vrtab-internal.h"

#ifdef __cplusplus
/* A reader of a definition file (pd_init_buffer) that is released with pd_done_buffer when its
   owner goes. */
struct zk_pd_done {
    void operator()(S_pd_buffer *b) const { pd_done_buffer(&b); }
};
using zk_pd_buffer = std::unique_ptr<S_pd_buffer, zk_pd_done>;
#endif

#endif
