/* Row helpers of the definition tables, shared by the loaders (deftab) and the binding (defbind); not exported. */
#ifndef ZARNEL_DEFTAB_INTERNAL_H
#define ZARNEL_DEFTAB_INTERNAL_H

#include <stdint.h>
#include "appdata.h"
#include "deftab.h"

/* Whether the dictionary VR of tag is SQ. */
bool abc_is_sq(S_AppData *App, uint32_t tag);

/* The dictionary name of tag, "" when it has none; the text belongs to the dictionary. */
const char *abc_dictionary_name(S_AppData *App, uint32_t tag);

/* A new unlinked row with the given fields (Type copied, at most 2 characters; the texts only
   pointed to); null when out of memory. */
CTableRow *abc_new_row(uint32_t tag, const char *name, const char *type, const char *description,
                       uint16_t flags);

/* Link r as the last attribute row of module row m / as the last child of row p. */
void abc_append_to_module(ABTableRow *m, CTableRow *r);
void abc_append_to_row(CTableRow *p, CTableRow *r);

/* Unlinks r from the children of its parent row and releases it with its subtree. */
void abc_delete_row(CTableRow *r);

/* The module row of t whose id is id, or null. */
ABTableRow *abc_find_module(ABTable *t, const char *id);

/* Appends to sequence row sq the item row that a module record would have defined: tag
   (FFFE,E000), the dictionary's name, Type 3. Null when out of memory. */
CTableRow *abc_new_item_row(S_AppData *App, CTableRow *sq);

#endif
