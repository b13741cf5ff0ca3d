/* Grammar of the Interfile definition file "interfil.def"; its actions build the key table and block tree. */
%define api.pure full
%define api.prefix {ifd}
%lex-param {void *parm}
%parse-param {void *parm}

%code requires {
#include "interfil.h"

/* Semantic records handed upwards; the consuming rule frees them with the scanned texts in them. */
typedef struct indexedkey_value { char *key; char *index; } indexedkey_value;
typedef struct keypart_value { EKT typeofkey; char *key; char *index; } keypart_value;
typedef struct valuelist_value { int32_t numofvalues; char *values[INTERFILE_MAXVALUES]; } valuelist_value;
typedef struct valuepart_value { char *defaultvalue; valuelist_value *valuelist; } valuepart_value;
typedef struct block_value { char *key; char *valueptr; } block_value;
}

%code {
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int ifdlex(IFDSTYPE *lvalp, void *scanner);
INTERFILEdefIO *ifdget_extra(void *scanner);

/* A syntax error at the token the parser stopped at. */
static void ifd_syntax_error(void *parm, const char *msg)
{
    INTERFILEdefIO *io = ifdget_extra(parm);
    interfile_syntax_error(io->IApp, msg, "INTERFILE definition", io->Idef ? io->Idef->filename : NULL, io->tokenline);
}

static void ifderror(void *parm, const char *msg)
{
    ifd_syntax_error(parm, strcmp(msg, "memory exhausted") == 0 ? "parser stack overflow" : "parse error");
}

static void *ifd_alloc(size_t n)
{
    void *p = calloc(1, n);
    if (!p) {
        fputs("out of dynamic memory in the INTERFILE definition parser\n", stderr);
        exit(2);
    }
    return p;
}

static void free_valuelist(valuelist_value *v)
{
    if (!v) return;
    for (int i = 0; i < v->numofvalues; i++) free(v->values[i]);
    free(v);
}

/* "matrix size" and "scaling factor (mm/pixel)" carry their index in the key itself. */
static int is_folded_key(const char *key)
{
    char k[INTERFILE_KEYSIZE], a[INTERFILE_KEYSIZE], b[INTERFILE_KEYSIZE];
    normalizeinterkey(key, k);
    return strcmp(k, normalizeinterkey("matrix size", a)) == 0 ||
           strcmp(k, normalizeinterkey("scaling factor (mm/pixel)", b)) == 0;
}

static char *fold_key(const char *key, const char *index)
{
    size_t n = strlen(key) + strlen(index) + 3;
    char *r = (char *)malloc(n);
    if (r) snprintf(r, n, "%s[%s]", key, index);
    if (!r) {
        fputs("out of dynamic memory in the INTERFILE definition parser\n", stderr);
        exit(2);
    }
    return r;
}
}

%union {
    char *str;
    EVT evt;
    indexedkey_value *ik;
    keypart_value *kp;
    valuelist_value *vl;
    valuepart_value *vp;
    block_value *bv;
}

%token <str> KEY INDEX VALUE
%token <evt> VALUETYPE
%token ASSIGN IF FOR ENDMARK EOL

%type <evt> valuetype
%type <str> default simplekey
%type <ik> indexedkey
%type <kp> keypart
%type <vl> valuelist
%type <vp> valuepart
%type <bv> forkeys

%destructor { free($$); } <str>
%destructor { if ($$) { free($$->key); free($$->index); free($$); } } <ik>
%destructor { if ($$) { free($$->key); free($$->index); free($$); } } <kp>
%destructor { free_valuelist($$); } <vl>
%destructor { if ($$) { free($$->defaultvalue); free_valuelist($$->valuelist); free($$); } } <vp>
%destructor { if ($$) { free($$->key); free($$->valueptr); free($$); } } <bv>

%%

file
    : %empty
    | defs
    ;

defs
    : defs def
    | def
    ;

def
    : line
    | ifblock EOL
    | forblock EOL
    ;

line
    : ENDMARK
    | EOL
    | keyvalue
    ;

ifblock
    : IF { if (putIFSTARTdef(ifdget_extra(parm)) < 0) { ifd_syntax_error(parm, "parse error"); YYABORT; } }
      '(' KEY '=' VALUE ')'
      { putIFBODYdef(ifdget_extra(parm), $4, $6); }
      '{' defs '}'
      { putIFENDdef(ifdget_extra(parm), $4);
        free($4); free($6); }
    ;

forblock
    : FOR { if (putFORSTARTdef(ifdget_extra(parm)) < 0) { ifd_syntax_error(parm, "parse error"); YYABORT; } }
      '(' forkeys ')'
      { putFORBODYdef(ifdget_extra(parm), $4->key, $4->valueptr); }
      '{' defs '}'
      { putFORENDdef(ifdget_extra(parm), $4->key);
        free($4->key); free($4->valueptr); free($4); }
    ;

forkeys
    : KEY
      { $$ = (block_value *)ifd_alloc(sizeof(block_value)); $$->key = $1; $$->valueptr = NULL; }
    | KEY ',' KEY
      { $$ = (block_value *)ifd_alloc(sizeof(block_value)); $$->key = $1; $$->valueptr = $3; }
    ;

keyvalue
    : keypart ASSIGN valuetype valuepart
      { INTERFILEdefIO *io = ifdget_extra(parm);
        char *values[INTERFILE_MAXVALUES + 1] = {0};
        if ($4->valuelist)
            for (int i = 0; i < $4->valuelist->numofvalues; i++) values[i] = $4->valuelist->values[i];
        int16_t r = putinterdefkey(io, $1->key, $1->key[0] == '!', $1->typeofkey, $3, $4->defaultvalue,
                                   $4->valuelist ? values : NULL);
        free($1->key); free($1->index); free($1);
        free($4->defaultvalue); free_valuelist($4->valuelist); free($4);
        if (r < 0) YYABORT; }
    ;

keypart
    : simplekey
      { $$ = (keypart_value *)ifd_alloc(sizeof(keypart_value)); $$->typeofkey = EKT_SIMPLE; $$->key = $1; }
    | indexedkey
      { $$ = (keypart_value *)ifd_alloc(sizeof(keypart_value));
        $$->key = $1->key; $$->index = $1->index;
        $$->typeofkey = $1->index ? EKT_INDEXED : EKT_SIMPLE;
        free($1); }
    ;

indexedkey
    : KEY '[' INDEX ']'
      { $$ = (indexedkey_value *)ifd_alloc(sizeof(indexedkey_value));
        if (is_folded_key($1)) {
            $$->key = fold_key($1, $3);
            $$->index = NULL;
            free($1); free($3);
        } else {
            $$->key = $1;
            $$->index = $3;
        } }
    ;

simplekey
    : KEY { $$ = $1; }
    ;

valuepart
    : default valuelist
      { $$ = (valuepart_value *)ifd_alloc(sizeof(valuepart_value)); $$->defaultvalue = $1; $$->valuelist = $2; }
    | default
      { $$ = (valuepart_value *)ifd_alloc(sizeof(valuepart_value)); $$->defaultvalue = $1; }
    | %empty
      { $$ = (valuepart_value *)ifd_alloc(sizeof(valuepart_value)); }
    ;

valuetype
    : '<' VALUETYPE '>' { $$ = $2; }
    ;

default
    : VALUE { $$ = $1; }
    ;

valuelist
    : valuelist '|' VALUE
      { /* The symbols of a rule whose action aborts are not released by the parser. */
        if ($1->numofvalues >= INTERFILE_MAXVALUES) {
            free($3);
            if (interfile_definition_abort(ifdget_extra(parm)->IApp, "Maximum number of values exceeded.") < 0) {
                free_valuelist($1);
                YYABORT;
            }
        } else {
            $1->values[$1->numofvalues++] = $3;
        }
        $$ = $1; }
    | VALUE
      { $$ = (valuelist_value *)ifd_alloc(sizeof(valuelist_value)); $$->values[0] = $1; $$->numofvalues = 1; }
    ;

%%
