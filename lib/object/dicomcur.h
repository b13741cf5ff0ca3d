/* Cursor editing of an element tree: search, ordered add and delete in the list that the cursor designates. */
#ifndef ZARNEL_DICOMCUR_H
#define ZARNEL_DICOMCUR_H

#include <stdint.h>
#include "zexport.h"
#include "appdata.h"
#include "dicomobj.h"

ZARNEL_BEGIN_C

/* ---- Cursor editing (O->DE_current designates a list: null the top level, an item its
   children, any other node the list it belongs to) ---- */

/* Tag (FFFF,FFFF): the result is the first top-level element. Otherwise the list designated by
   *ObjectElement is searched for the first element with the tag; Index 0 gives it; for a sequence
   Index n > 0 gives its n-th item and Index < 0 inserts a new empty item after its last item and
   gives that; a non-zero Index for an element that is not a sequence finds nothing. The result is
   stored into *ObjectElement and O->DE_current; 0 when not null, else -1. -1 without any change
   when a new item cannot be allocated. */
ZARNEL_API int16_t DE_search(S_AppData *App, DicomObject *O, DicomObjectElement **ObjectElement,
                             T_VR_US Tag1, T_VR_US Tag2, int16_t Index);

/* Adds a copy of Element in tag order into the list of the cursor (the top level without one):
   an element with the same tag gets the new element in its place, keeping its children. Without a
   cursor, the cursor then becomes the first top-level element; otherwise it does not move. A value
   that cannot be copied leaves the element empty (length 0). 0; -1 when no node can be allocated. */
ZARNEL_API int16_t DE_add(S_AppData *App, DicomObject *O, DicomElement *Element);

/* Deletes the element with Element's tag from the cursor's list (tag (FFFF,FFFF): the cursor
   itself; for an item cursor its children), relying on ascending order. The cursor moves to the
   deleted element's next sibling. 0; -1 when there is no such element. */
ZARNEL_API int16_t DE_delete(S_AppData *App, DicomObject *O, DicomElement *Element);

/* Unlinks *OE from its parent and siblings and releases it with its subtree; *OE becomes null.
   Cursors of O that pointed into the subtree are reset as by DO_deleteElement (O may be null for
   a node of no object). */
ZARNEL_API void DE_deleteSubTree(S_AppData *App, DicomObject *O, DicomObjectElement **OE);

ZARNEL_END_C

#endif
