/*
 * A host tool written in C, as the suite's tools call the evidence library:
 * it fills the request records field by field and calls a dialog export on
 * its own thread. Strings are ANSI text.
 */
#ifndef DIALOG_HOST_H
#define DIALOG_HOST_H

#include "evidence/EvdExport.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DIALOG_HOST_REQUEST
{
    EVD_HWND owner;
    const char* title;
    int32_t startKind; /* 0: no start place */
    int32_t startId;
    const char* startPath;
    int32_t flags; /* viewFlags (open) or saveFlags (save) */
    const char* filter;
    const char* filterSelected;
    const char* defaultName; /* save */
    int32_t browseMode;
    int nullResult; /* non-zero: the result record pointer is null */
} DIALOG_HOST_REQUEST;

int32_t DialogHostSave(const DIALOG_HOST_REQUEST* request, EVD_SAVE_RESULT* result);
/* items: capacity slots; on return *count holds the result's count. */
int32_t DialogHostOpen(const DIALOG_HOST_REQUEST* request, EVD_PATH_ITEM* items, int32_t capacity,
                       int32_t* count);

#ifdef __cplusplus
}
#endif

#endif
