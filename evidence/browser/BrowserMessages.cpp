/*
 * Drop handlers that free the record or picture a list message carries when that message is
 * discarded.
 */
#include "BrowserMessages.h"

#include "CListCtrlBase.h"

namespace vel::evd {

void ListItemLoadedMsg::Drop(const ListItemLoadedMsg& m)
{
    delete m.record;
}

void ListItemInfoMsg::Drop(const ListItemInfoMsg& m)
{
    delete m.picture;
}

} // namespace vel::evd
