/*
 * Creates the normal and the bold font once each and returns that shared object on every later
 * call.
 */
#include "PJFonts.h"

#include <mutex>

namespace vel::evd {

gui::FontRef PJFont(bool bold)
{
    static std::mutex mu;
    static gui::FontRef fonts[2];
    std::lock_guard<std::mutex> g(mu);
    auto& f = fonts[bold ? 1 : 0];
    if (!f)
        f = std::make_shared<const gfx::Font>(
            gfx::FontSpec{u"宋体", 12, bold ? gfx::kWeightBold : gfx::kWeightNormal});
    return f;
}

} // namespace vel::evd
