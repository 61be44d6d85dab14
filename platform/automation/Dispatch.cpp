/*
 * Looks up a class's members by DISPID or by case-insensitive name, keeps a connection point's
 * sinks in a map keyed by cookie, and sends a call by name through GetIDOfName to the object's own
 * Invoke. The connection point's mutex guards only the sink map, the cookie counter and the
 * wrapper, and wrappers and sinks run with it released.
 */
#include "Dispatch.h"

#include <strings.h>

namespace vel::automation {

namespace {

// Comparing sizes first lets strncasecmp read exactly a.size() bytes of both views, which need not
// end in a null; "Play" matches "PLAY" but not "Player".
bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

// These are linear scans: when two entries share an id or a name, the first one in table order
// wins.
const MemberInfo* ClassInfo::Method(DispId id) const
{
    for (const MemberInfo& m : methods)
        if (m.id == id)
            return &m;
    return nullptr;
}

const MemberInfo* ClassInfo::MethodByName(std::string_view wanted) const
{
    for (const MemberInfo& m : methods)
        if (SameName(m.name, wanted))
            return &m;
    return nullptr;
}

const EventInfo* ClassInfo::Event(DispId id) const
{
    for (const EventInfo& e : events)
        if (e.id == id)
            return &e;
    return nullptr;
}

void ConnectionPoint::SetAdviseWrapper(std::function<EventSink(EventSink)> wrap)
{
    std::lock_guard lock(m_mutex);
    m_wrap = std::move(wrap);
}

uint32_t ConnectionPoint::Advise(EventSink sink)
{
    std::function<EventSink(EventSink)> wrap;
    {
        std::lock_guard lock(m_mutex);
        // The wrapper is copied out and run without the lock, so it may take its time or call
        // SinkCount without deadlocking.
        wrap = m_wrap;
    }
    if (wrap)
        sink = wrap(std::move(sink));
    std::lock_guard lock(m_mutex);
    uint32_t cookie = m_nextCookie++;
    // Cookies count up from 1, so the map's order is advise order. After 0xFFFFFFFF the counter
    // wraps and skips 0, which keeps a cookie from ever being 0.
    if (m_nextCookie == 0)
        m_nextCookie = 1;
    m_sinks.emplace(cookie, std::move(sink));
    return cookie;
}

bool ConnectionPoint::Unadvise(uint32_t cookie)
{
    std::lock_guard lock(m_mutex);
    return m_sinks.erase(cookie) != 0;
}

size_t ConnectionPoint::SinkCount() const
{
    std::lock_guard lock(m_mutex);
    return m_sinks.size();
}

bool ConnectionPoint::Fire(DispId id, const std::vector<Variant>& args) const
{
    const EventInfo* event = m_class.Event(id);
    if (!event || event->params.size() != args.size())
        return false;
    // A sink that is unadvised while Fire runs still gets this event, because the copy was taken
    // first.
    std::vector<EventSink> sinks;
    {
        // Sinks run outside the lock so that one may unadvise another.
        std::lock_guard lock(m_mutex);
        for (const auto& [cookie, sink] : m_sinks)
            sinks.push_back(sink);
    }
    for (const EventSink& sink : sinks)
        sink(*event, args);
    return true;
}

int32_t Object::GetIDOfName(std::string_view name, DispId& id) const
{
    const MemberInfo* m = Class().MethodByName(name);
    if (!m)
        return kErrUnknownName;
    id = m->id;
    return kOk;
}

int32_t Object::InvokeByName(std::string_view name, const std::vector<Variant>& args, Variant& result)
{
    DispId id = 0;
    if (int32_t rc = GetIDOfName(name, id); rc != kOk)
        return rc;
    return Invoke(id, args, result);
}

} // namespace vel::automation
