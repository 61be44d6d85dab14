/*
 * Turns a DIALOG_HOST_REQUEST into the library's save or open parameter record, field by field as
 * a C host would. It then calls the matching dialog export, passing a null result pointer when the
 * request's nullResult is set.
 */
#include "DialogHost.h"

#include <string.h>

/* Zero-fills the whole field, then copies at most size-1 bytes, so the text always ends in a
   terminator: with size 4, "abcdef" becomes "abc", and a null text leaves the field empty. */
static void Put(char* field, size_t size, const char* text)
{
    memset(field, 0, size);
    if (text)
        strncpy(field, text, size - 1);
}

static void PutStart(EVD_PATH_ITEM* start, const DIALOG_HOST_REQUEST* r)
{
    memset(start, 0, sizeof *start);
    start->kind = r->startKind;
    start->id = r->startId;
    Put(start->path, sizeof start->path, r->startPath);
    /* The start place is always passed as a folder, whatever its kind. */
    start->isDir = 1;
}

int32_t DialogHostSave(const DIALOG_HOST_REQUEST* r, EVD_SAVE_RESULT* result)
{
    EVD_SAVE_PARAM p;
    memset(&p, 0, sizeof p);
    Put(p.title, sizeof p.title, r->title);
    PutStart(&p.start, r);
    p.saveFlags = r->flags;
    Put(p.filter, sizeof p.filter, r->filter);
    Put(p.filterSelected, sizeof p.filterSelected, r->filterSelected);
    Put(p.defaultName, sizeof p.defaultName, r->defaultName);
    p.owner = r->owner;
    p.browseMode = r->browseMode;
    return Evd_ShowSaveFileDlg(&p, r->nullResult ? NULL : result);
}

int32_t DialogHostOpen(const DIALOG_HOST_REQUEST* r, EVD_PATH_ITEM* items, int32_t capacity, int32_t* count)
{
    EVD_OPEN_PARAM p;
    EVD_OPEN_RESULT result;
    int32_t rc;
    memset(&p, 0, sizeof p);
    Put(p.title, sizeof p.title, r->title);
    PutStart(&p.start, r);
    p.viewFlags = r->flags;
    Put(p.filter, sizeof p.filter, r->filter);
    Put(p.filterSelected, sizeof p.filterSelected, r->filterSelected);
    p.owner = r->owner;
    p.browseMode = r->browseMode;
    /* count starts at 0, so *count reports 0 whenever the library writes nothing, as with a null
       result pointer. */
    result.capacity = capacity;
    result.count = 0;
    result.items = items;
    rc = Evd_ShowOpenFileDlg(&p, r->nullResult ? NULL : &result);
    *count = result.count;
    return rc;
}
