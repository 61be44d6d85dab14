/*
 * Builds the XML text NotifyResult carries: a Result element with six children in fixed order,
 * preceded by an XML declaration. LocalResult fills the fields for the two local capture kinds
 * with error code "0", while upload reports are filled by their caller.
 */
#include "ScreenShotResult.h"

#include "FrameGrabXTypeLib.h"
#include "platform/base/Strings.h"
#include "talk/markup/XmlMarkup.h"

namespace framegrab {

std::u16string BuildResultXml(const ScreenShotResult& r)
{
    vel::XmlMarkupW xml;
    xml.LoadText(u"<Result/>");
    xml.FindNext(u"Result");
    xml.AppendChild(u"OperateType", vel::ToString16(r.operateType));
    xml.AppendChild(u"PicID", r.picId);
    xml.AppendChild(u"FileName", r.fileName);
    // An unset size gives an empty FileSize element rather than "0".
    xml.AppendChild(u"FileSize", r.fileSize ? vel::ToString16(int64_t(*r.fileSize)) : std::u16string());
    xml.AppendChild(u"ErrorCode", r.errorCode);
    xml.AppendChild(u"ErrorMsg", r.errorMsg);
    std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text.append(xml.DocumentText());
    return text;
}

ScreenShotResult LocalResult(Operation op, const std::u16string& path, uint64_t size)
{
    ScreenShotResult r;
    r.errorCode.assign(1, u'0'); // (assigning the literal trips a false -Wrestrict in GCC 12)
    // Only a capture to a caller's path reports file name and size; a default capture gives type 2
    // with FileName and FileSize empty.
    if (op == kOpCaptureToPath) {
        r.operateType = 1;
        r.fileName = path;
        r.fileSize = size;
    } else {
        r.operateType = 2;
    }
    return r;
}

std::string_view LoadModuleString(int id)
{
    return id == kProjectNameId ? kProjectName : std::string_view();
}

} // namespace framegrab
