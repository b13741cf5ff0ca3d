/* Binding an object to its definition tree, and editing the object at a row of that tree. */
#ifndef ZARNEL_DEFBIND_H
#define ZARNEL_DEFBIND_H

#include <stdint.h>
#include "zexport.h"
#include "appdata.h"
#include "deftab.h"
#include "dicomobj.h"

ZARNEL_BEGIN_C

/* ---- Binding ---- */

/* Clears the old binding of O to O->AB and binds again: every definition row to the first element
   with its tag, repeating overlay and curve groups to their modules, unlisted elements to new
   Type 3 rows in the last module row. A sequence row has one item row, bound to the first item of
   its sequence (with rows of its own for that item's unlisted elements, nested sequences bound the
   same way); BindSQItem binds it to another item. The rows of an item are thus not copied for
   every item: what a walk by rows sees of item n is what BindSQItem(n) binds. Element and row
   bits 0 and row values are (re)set; the cursors of O are left as they were.
   0 (also for a null O or no table); -1 when memory runs out (the binding done so far stays). */
ZARNEL_API int16_t BindABCDef(S_AppData *App, DicomObject *O);

/* The same as BindABCDef. */
ZARNEL_API int16_t RebindABCDef(S_AppData *App, DicomObject *O);

/* The items of the sequence element bound to sequence row SQ (its leading (FFFE,E000) children);
   0 for a null or unbound row. */
ZARNEL_API int32_t CountSQItems(const CTableRow *SQ);

/* Binds the item row of sequence row SQ to item n (from 1) of the sequence bound to it: the rows
   made for the item bound before are released, the attribute rows bound to the first element of
   item n with their tag, unlisted elements of item n given rows of their own (on the first row
   bound to a sequence element; a later row of another module bound to the same sequence binds its
   listed rows only), nested sequence rows bound to their first items. Nothing when item n is bound
   already. 0; -1 for no such item or row, or when memory runs out. */
ZARNEL_API int16_t BindSQItem(S_AppData *App, CTableRow *SQ, int32_t n);

/* Binds the item row of SQ to the item after the one bound now, as BindSQItem: 0; 1 (nothing
   changed) when the bound item is the last or none is bound; -1 when memory runs out. */
ZARNEL_API int16_t BindSQNextItem(S_AppData *App, CTableRow *SQ);

/* ---- Editing at a row of the definition tree ----
   Each starts the cursor of the DE_ operations at the element bound to CRow (the top level when
   CRow is null or unbound), runs the cursor operation and re-binds the object when the tree may
   have changed. -1 when the cursor operation or the re-binding fails, else 0. */

/* DE_search for (Tag1,Tag2) with Index from the element bound to CRow; a negative Index (which
   makes a new item of a sequence) re-binds. */
ZARNEL_API int16_t DEF_search(S_AppData *App, DicomObject *O, CTableRow *CRow, T_VR_US Tag1,
                              T_VR_US Tag2, int16_t Index);

/* DE_add of a copy of Element into the list of the element bound to CRow, then re-binds. */
ZARNEL_API int16_t DEF_add(S_AppData *App, DicomObject *O, CTableRow *CRow, DicomElement *Element);

/* Deletes the element bound to CRow with its subtree and re-binds; 0 and nothing done when CRow
   is null or unbound. */
ZARNEL_API int16_t DEF_delete(S_AppData *App, DicomObject *O, CTableRow *CRow);

ZARNEL_END_C

#endif
