/* Grammar of Interfile headers; its actions place each key line in the header's key tree. */
%define api.pure full
%define api.prefix {if}
%lex-param {void *parm}
%parse-param {void *parm}

%code requires {
#include "interfil.h"
#include "libzarnel.h"
#include "log.h"

/* Semantic records of one key line; the consuming rule frees them with the scanned texts in them. */
typedef struct indexedkey_value { char *key; char *index; } indexedkey_value;
typedef struct keyvalue_value { char *key; int16_t index; char *value; } keyvalue_value;
}

%code {
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int iflex(IFSTYPE *lvalp, void *scanner);
INTERFILEIO *ifget_extra(void *scanner);

static void iferror(void *parm, const char *msg)
{
    /* A reading that was stopped ends the token stream wherever it stands: not a syntax error. */
    INTERFILEIO *io = ifget_extra(parm);
    if (io->stop) return;
    interfile_syntax_error(io->IApp, strcmp(msg, "memory exhausted") == 0 ? "parser stack overflow" : "parse error",
                           "INTERFILE", io->I ? io->I->filename : NULL, io->tokenline);
}

static void *if_alloc(size_t n)
{
    void *p = calloc(1, n);
    if (!p) {
        fputs("out of dynamic memory in the INTERFILE parser\n", stderr);
        exit(2);
    }
    return p;
}

static int is_folded_key(const char *key)
{
    char k[INTERFILE_KEYSIZE], a[INTERFILE_KEYSIZE], b[INTERFILE_KEYSIZE];
    normalizeinterkey(key, k);
    return strcmp(k, normalizeinterkey("matrix size", a)) == 0 ||
           strcmp(k, normalizeinterkey("scaling factor (mm/pixel)", b)) == 0;
}

/* The index as a 16-bit number; texts beyond its range count as its largest value. */
static int16_t index_number(const char *text)
{
    long v = 0;
    for (const char *p = text; *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + (*p - '0');
        if (v > INT16_MAX) return INT16_MAX;
    }
    return (int16_t)v;
}

/* Places a key line; -1 when the reading must stop (a limit of groups, logged). */
static int place_line(INTERFILEIO *io, keyvalue_value *kv)
{
    if (io->stop) return -1;
    int16_t k = findinterkey(io->I, kv->key);
    if (k == 0) {
        if (kv->index >= 1)
            interfile_log(io->I, LL_Warning, "Unknown key ignored: %s [%hd] := %s", kv->key, kv->index,
                          kv->value ? kv->value : "");
        else
            interfile_log(io->I, LL_Warning, "Unknown key ignored: %s := %s", kv->key, kv->value ? kv->value : "");
        return 0;
    }
    if (interfile_place(io->I, k, kv->index, kv->value, io->keyline) == -2) {
        io->stop = 1;
        return -1;
    }
    return 0;
}
}

%union {
    char *str;
    indexedkey_value *ik;
    keyvalue_value *kv;
}

%token <str> KEY INDEX VALUE
%token ASSIGN ENDMARK EOL

%type <str> simplekey
%type <ik> indexedkey keypart
%type <kv> keyvalue

%destructor { free($$); } <str>
%destructor { if ($$) { free($$->key); free($$->index); free($$); } } <ik>
%destructor { if ($$) { free($$->key); free($$->value); free($$); } } <kv>

%%

header
    : %empty
    | lines
    ;

lines
    : lines line
    | line
    ;

line
    : ENDMARK
    | EOL
    | keyvalue
      { int placed = place_line(ifget_extra(parm), $1);
        free($1->key); free($1->value); free($1);
        if (placed < 0) YYABORT; }
    ;

keyvalue
    : keypart ASSIGN VALUE
      { $$ = (keyvalue_value *)if_alloc(sizeof(keyvalue_value));
        $$->key = $1->key; $$->index = $1->index ? index_number($1->index) : -1; $$->value = $3;
        free($1->index); free($1); }
    | keypart ASSIGN
      { $$ = (keyvalue_value *)if_alloc(sizeof(keyvalue_value));
        $$->key = $1->key; $$->index = $1->index ? index_number($1->index) : -1; $$->value = NULL;
        free($1->index); free($1); }
    ;

keypart
    : simplekey
      { $$ = (indexedkey_value *)if_alloc(sizeof(indexedkey_value)); $$->key = $1; }
    | indexedkey
      { $$ = $1; }
    ;

indexedkey
    : KEY '[' INDEX ']'
      { INTERFILEIO *io = ifget_extra(parm);
        $$ = (indexedkey_value *)if_alloc(sizeof(indexedkey_value));
        if (is_folded_key($1)) {
            size_t n = strlen($1) + strlen($3) + 3;
            $$->key = (char *)malloc(n);
            if ($$->key) snprintf($$->key, n, "%s[%s]", $1, $3);
            if (!$$->key) { fputs("out of dynamic memory in the INTERFILE parser\n", stderr); exit(2); }
            free($1); free($3);
        } else {
            int16_t k = findinterkey(io->I, $1);
            EKT kind = getinterkeytype(io->I, k);
            /* In a repeated block the index is the group's number: writers give a detector
               head's keys as "number of projections [2]" as well as repeated without index. */
            if (kind == EKT_SIMPLE) {
                if (!interfile_repeated_key(io->I, k))
                    interfile_log(io->I, LL_Error, "Key should not be indexed: %s", $1);
            } else if (kind != EKT_INDEXED)
                interfile_log(io->I, LL_Warning, "Unknown key: %s", $1);
            $$->key = $1;
            $$->index = $3;
        } }
    ;

simplekey
    : KEY
      { INTERFILEIO *io = ifget_extra(parm);
        EKT kind = getinterkeytype(io->I, findinterkey(io->I, $1));
        if (kind == EKT_INDEXED)
            interfile_log(io->I, LL_Error, "Key should be indexed: %s", $1);
        else if (kind != EKT_SIMPLE)
            interfile_log(io->I, LL_Warning, "Unknown key: %s", $1);
        $$ = $1; }
    ;

%%
