/*
 * Runs a loopback-only HTTP server through which a web page creates automation objects by class
 * name, calls their methods and receives their events as a server-sent event stream. A page first
 * trades the host token for a page id and key at /api/session, and every later /api/call,
 * /api/events and /api/picture request must name both. Each Page holds its numbered objects, a
 * bounded event queue that the objects' event callbacks fill and its single events stream drains,
 * and the picture paths its objects reported. A sweeper thread closes pages whose stream never
 * opened within the grace period, and the end of a stream closes its page too. Start binds and
 * launches the server and sweeper threads; Stop wakes the streams, stops and joins both threads,
 * then closes the pages left.
 */
#include "CtrlHost.h"

#include "platform/automation/ClassRegistry.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace vel::ctrlhost {

using json = nlohmann::json;
using namespace vel::automation;

namespace {

constexpr size_t kMaxBody = 64 * 1024;
constexpr size_t kMaxArgs = 16;
constexpr size_t kMaxObjects = 16;
constexpr int kMaxCalls = 32;
constexpr size_t kMaxPages = 64;
// Once a page's queue holds this many events, Push drops the oldest for each new one, so a stalled
// reader costs bounded memory.
constexpr size_t kMaxQueued = 10000;
// A page whose events stream has not opened this long after creation is closed by Sweep.
constexpr auto kStreamGrace = std::chrono::seconds(30);
constexpr size_t kMaxPictures = 256;
// 32u << 20 is 32 MiB, the most /api/picture will read from one file.
constexpr size_t kMaxPictureBytes = 32u << 20;

// The JPEG files an event told the page about: an argument that is a path
// ending in ".jpg", or the <FileName> of a result document.
std::vector<std::string> PicturesIn(const std::string& text)
{
    std::vector<std::string> out;
    // A path qualifies if it is longer than four characters, holds no '<', '>' or newline, and
    // ends in ".jpg" in any case: "a.JPG" passes, ".jpg" alone fails the length test.
    auto isJpeg = [](const std::string& p) {
        return p.size() > 4 && p.find_first_of("<>\n") == std::string::npos &&
               EqualsIgnoreCase(Utf8ToUtf16(p.substr(p.size() - 4)), u".jpg");
    };
    if (isJpeg(text))
        out.push_back(text);
    // Only the first <FileName> element of the text is looked at.
    size_t at = text.find("<FileName>");
    if (at != std::string::npos) {
        size_t end = text.find("</FileName>", at);
        if (end != std::string::npos) {
            // 10 is the length of "<FileName>": for "<FileName>x.jpg</FileName>", at is 0, end is
            // 15 and name is the five characters "x.jpg".
            std::string name = text.substr(at + 10, end - at - 10);
            // The document escapes what a path may hold.
            for (auto [from, to] : {std::pair<std::string, std::string>{"&amp;", "&"}, {"&apos;", "'"}})
                for (size_t p; (p = name.find(from)) != std::string::npos;)
                    name.replace(p, from.size(), to);
            if (isJpeg(name))
                out.push_back(name);
        }
    }
    return out;
}

// Each random byte becomes two lowercase hex digits, high nibble first, so 0xA7 gives "a7" and
// RandomHex(8) returns 16 characters.
std::string RandomHex(size_t bytes)
{
    std::ifstream in("/dev/urandom", std::ios::binary);
    std::string raw(bytes, '\0');
    in.read(raw.data(), std::streamsize(bytes));
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : raw) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// Milliseconds since the Unix epoch on the system clock; stamped as "at" on every event.
int64_t WallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A variant as JSON: numbers, booleans, strings (8-bit ones from the ANSI
// code page to UTF-8), null.
json ToJson(const Variant& v)
{
    switch (v.Type()) {
    case VarType::Empty:
        return nullptr;
    case VarType::Int:
        return *v.AsInt();
    case VarType::Bool:
        return *v.AsBool();
    case VarType::Str16:
        return Utf16ToUtf8(*v.AsStr16());
    case VarType::Str8:
        return Utf16ToUtf8(AnsiToUtf16(*v.AsStr8()));
    }
    // Reached only for a type the switch does not list; such values go out as null.
    return nullptr;
}

// Maps JSON null, booleans, integers and strings to a Variant; floats, arrays and objects fail
// with error set.
bool FromJson(const json& j, Variant& out, std::string& error)
{
    if (j.is_null()) {
        out = Variant();
    } else if (j.is_boolean()) {
        out = Variant::Bool(j.get<bool>());
    } else if (j.is_number_integer() || j.is_number_unsigned()) {
        // Accepts -2^31 through 2^32-1, so both signed and unsigned 32-bit values fit.
        if (j.is_number_unsigned()
                ? j.get<uint64_t>() > UINT32_MAX
                : (j.get<int64_t>() < INT32_MIN || j.get<int64_t>() > int64_t(UINT32_MAX))) {
            error = "number out of range";
            return false;
        }
        // Values above INT32_MAX wrap through uint32_t: 4294967295 becomes Int(-1) and 2147483648
        // becomes INT32_MIN.
        out = Variant::Int(j.is_number_unsigned() ? int32_t(uint32_t(j.get<uint64_t>()))
                                                  : int32_t(uint32_t(j.get<int64_t>())));
    } else if (j.is_string()) {
        out = Variant::Str(Utf8ToUtf16(j.get<std::string>()));
    } else {
        error = "unsupported argument type";
        return false;
    }
    return true;
}

// Held through shared_ptr so a call that has looked up the slot keeps its object alive even if
// Release or ClosePage removes it from the page meanwhile.
struct Slot
{
    std::unique_ptr<Object> object;
    uint32_t cookie = 0;
};

struct Page
{
    std::string id;
    // Must match on every request along with id; FindPage does the comparison.
    std::string key;
    // Guards every field below except id and key, which are set before the page is published.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> queue;
    std::map<int, std::shared_ptr<Slot>> objects;
    std::set<std::string> pictures; // files its objects reported (served by /api/picture)
    // Object numbers start at 1 and are not reused within a page; Broadcast events use obj 0.
    int nextObject = 1;
    // /api/call requests in progress on this page, capped at kMaxCalls.
    int calls = 0;
    // Set when the events stream opens; Sweep spares such pages and a second stream is refused
    // with 409.
    bool streaming = false;
    bool closed = false;
    // Steady clock, so the grace period is not moved by changes to the wall clock.
    std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();

    // After ClosePage sets closed, events are silently dropped; notify_all wakes the stream
    // provider waiting on wake.
    void Push(const std::string& event)
    {
        std::lock_guard lock(mutex);
        if (closed)
            return;
        if (queue.size() >= kMaxQueued)
            queue.pop_front();
        queue.push_back(event);
        wake.notify_all();
    }
};

// A code of 0 leaves "code" out of the answer.
json Error(const std::string& what, int32_t code = 0)
{
    json j{{"ok", false}, {"error", what}};
    if (code)
        j["code"] = code;
    return j;
}

} // namespace

bool ParseCallRequest(std::string_view text, CallRequest& out, std::string& error)
{
    // With exceptions off, bad JSON yields a discarded value, which fails the is_object test
    // below.
    json body = json::parse(text.begin(), text.end(), nullptr, false);
    auto text_of = [&](const char* name, std::string& to) {
        auto it = body.find(name);
        if (it == body.end() || !it->is_string())
            return false;
        to = it->get<std::string>();
        return true;
    };
    auto int_of = [&](const char* name, int32_t& to) {
        auto it = body.find(name);
        if (it == body.end() || !(it->is_number_integer() || it->is_number_unsigned()))
            return false;
        // Narrower than FromJson: obj and dispid must fit a signed 32-bit int, so 2147483648 is
        // rejected here.
        if (it->is_number_unsigned() ? it->get<uint64_t>() > uint64_t(INT32_MAX)
                                     : (it->get<int64_t>() < INT32_MIN || it->get<int64_t>() > INT32_MAX))
            return false;
        to = int32_t(it->get<int64_t>());
        return true;
    };
    if (!body.is_object() || !text_of("page", out.page) || !text_of("key", out.key) ||
        !text_of("op", out.op)) {
        error = "malformed call";
        return false;
    }
    // The id is kept as JSON text and parsed again by the call route to echo it in the answer; an
    // id of any other shape is dropped without error.
    if (auto id = body.find("id"); id != body.end()) {
        // Only plain ids come back: an echoed structure could be made as deep as the body.
        if (id->is_number() || (id->is_string() && id->get<std::string>().size() <= 64))
            out.idJson = id->dump();
    }
    // create needs only progId; obj, method and args are not read.
    if (out.op == "create") {
        if (!text_of("progId", out.progId)) {
            error = "progId missing";
            return false;
        }
        return true;
    }
    if (out.op != "invoke" && out.op != "release") {
        error = "unknown op";
        return false;
    }
    int32_t obj = 0;
    if (!int_of("obj", obj)) {
        error = "obj missing";
        return false;
    }
    out.obj = obj;
    if (out.op == "release")
        return true;
    // A string method wins; dispid is read only when method is absent or not a string, and Invoke
    // uses dispid whenever method is empty.
    if (!text_of("method", out.method) && !int_of("dispid", out.dispid)) {
        error = "method missing";
        return false;
    }
    if (auto args = body.find("args"); args != body.end()) {
        if (!args->is_array() || args->size() > kMaxArgs) {
            error = "args must be an array of at most 16 values";
            return false;
        }
        for (const json& a : *args) {
            Variant v;
            if (!FromJson(a, v, error))
                return false;
            out.args.push_back(std::move(v));
        }
    }
    return true;
}

// Lock order: Sweep locks a page's mutex while holding pagesMutex, so code holding a page mutex
// must not then take pagesMutex.
struct CtrlHost::Impl
{
    HostOptions options;
    // The secret that /api/session requires; taken from options or 16 random bytes as 32 hex
    // characters.
    std::string token;
    httplib::Server server;
    std::thread thread;
    std::thread sweeper;
    std::atomic<bool> stopping{false};
    int port = 0;
    mutable std::mutex pagesMutex;
    // Wakes the sweeper early so Stop need not wait out its one-second tick.
    std::condition_variable sweepWake;
    std::map<std::string, std::shared_ptr<Page>> pages;

    std::set<std::string> AllowedOrigins() const
    {
        std::set<std::string> s(options.origins.begin(), options.origins.end());
        s.insert("http://127.0.0.1:" + std::to_string(port));
        s.insert("http://localhost:" + std::to_string(port));
        return s;
    }

    bool HostOk(const httplib::Request& req) const
    {
        std::string host = req.get_header_value("Host");
        // Any other Host, including none, fails, so a name that merely resolves to the loopback
        // address is refused.
        return host == "127.0.0.1:" + std::to_string(port) || host == "localhost:" + std::to_string(port);
    }

    // No Origin (a same-origin GET, a navigation) passes; one that is there
    // must be allowed.
    bool OriginOk(const httplib::Request& req) const
    {
        if (!req.has_header("Origin"))
            return true;
        return AllowedOrigins().count(req.get_header_value("Origin")) != 0;
    }

    void Cors(const httplib::Request& req, httplib::Response& res) const
    {
        // Echoes the request's own origin, never "*", and sets Vary so caches keep answers for
        // different origins apart.
        if (req.has_header("Origin") && OriginOk(req)) {
            res.set_header("Access-Control-Allow-Origin", req.get_header_value("Origin"));
            res.set_header("Vary", "Origin");
        }
    }

    void Reply(const httplib::Request& req, httplib::Response& res, const json& body, int status = 200)
    {
        Cors(req, res);
        res.status = status;
        res.set_header("Cache-Control", "no-store");
        // The replace handler turns invalid UTF-8 in strings into U+FFFD instead of throwing.
        res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    }

    std::shared_ptr<Page> FindPage(const std::string& id, const std::string& key)
    {
        std::lock_guard lock(pagesMutex);
        auto it = pages.find(id);
        // An empty key never matches, and an unknown id and a wrong key give the same null, so
        // callers answer both with one 403.
        if (it == pages.end() || key.empty() || it->second->key != key)
            return nullptr;
        return it->second;
    }

    // Ends a page: its objects are destroyed here, outside every lock.
    void ClosePage(const std::shared_ptr<Page>& page)
    {
        {
            std::lock_guard lock(pagesMutex);
            pages.erase(page->id);
        }
        std::map<int, std::shared_ptr<Slot>> objects;
        {
            std::lock_guard lock(page->mutex);
            page->closed = true;
            objects.swap(page->objects);
            page->wake.notify_all();
        }
        // Each object is unadvised before clear destroys the slots, so no event callback runs for
        // it afterwards; a second call finds nothing left to erase or unadvise.
        for (auto& [n, slot] : objects)
            slot->object->Events().Unadvise(slot->cookie);
        objects.clear();
    }

    // Wakes once a second or when notified and collects, under both locks, pages without a stream
    // older than kStreamGrace.
    void Sweep()
    {
        std::unique_lock lock(pagesMutex);
        while (!stopping) {
            sweepWake.wait_for(lock, std::chrono::seconds(1));
            std::vector<std::shared_ptr<Page>> stale;
            auto now = std::chrono::steady_clock::now();
            for (auto& [id, page] : pages) {
                std::lock_guard pl(page->mutex);
                if (!page->streaming && now - page->created > kStreamGrace)
                    stale.push_back(page);
            }
            // ClosePage takes pagesMutex itself, and std::mutex is not recursive, so it must be
            // released first.
            lock.unlock();
            for (auto& p : stale)
                ClosePage(p);
            lock.lock();
        }
    }

    json Create(const std::shared_ptr<Page>& page, const CallRequest& call)
    {
        {
            std::lock_guard lock(page->mutex);
            if (page->objects.size() >= kMaxObjects)
                return Error("too many objects");
        }
        // CreateObject runs with no lock held.
        Created made = CreateObject(call.progId, true);
        if (made.result != kOk)
            return Error(made.error, made.result);
        auto slot = std::make_shared<Slot>();
        slot->object = std::move(made.object);
        int number;
        {
            std::lock_guard lock(page->mutex);
            number = page->nextObject++;
            page->objects[number] = slot;
        }
        // The callback holds only a weak_ptr, so an object's events do not keep its page alive;
        // events after the page is gone are dropped.
        std::weak_ptr<Page> weak = page;
        slot->cookie = slot->object->Events().Advise(
            [weak, number](const EventInfo& e, const std::vector<Variant>& args) {
                auto p = weak.lock();
                if (!p)
                    return;
                json a = json::array();
                for (const Variant& v : args) {
                    a.push_back(ToJson(v));
                    // Only string arguments are scanned; a page records at most 256 picture paths
                    // and ignores the rest.
                    if (a.back().is_string())
                        for (const std::string& file : PicturesIn(a.back().get<std::string>())) {
                            std::lock_guard lock(p->mutex);
                            if (p->pictures.size() < kMaxPictures)
                                p->pictures.insert(file);
                        }
                }
                json ev{{"obj", number}, {"name", e.name}, {"dispid", e.id}, {"args", a}, {"at", WallMs()}};
                p->Push(ev.dump(-1, ' ', false, json::error_handler_t::replace));
            });
        const ClassInfo& cls = slot->object->Class();
        json methods = json::array(), events = json::array();
        for (const MemberInfo& m : cls.methods)
            methods.push_back(m.name);
        for (const EventInfo& e : cls.events)
            events.push_back(e.name);
        // The answer lists the class's method and event names for the page to use.
        return json{{"ok", true}, {"obj", number}, {"methods", methods}, {"events", events}};
    }

    std::shared_ptr<Slot> SlotOf(const std::shared_ptr<Page>& page, int obj, bool remove)
    {
        std::lock_guard lock(page->mutex);
        auto it = page->objects.find(obj);
        if (it == page->objects.end())
            return nullptr;
        auto slot = it->second;
        // A removed slot is detached under the lock; the returned copy keeps its object alive
        // until the caller lets go.
        if (remove)
            page->objects.erase(it);
        return slot;
    }

    json Invoke(const std::shared_ptr<Page>& page, const CallRequest& call)
    {
        // The page lock is held only for the lookup: event callbacks take the page mutex, so the
        // object call itself must not run under it.
        std::shared_ptr<Slot> slot = SlotOf(page, call.obj, false);
        if (!slot)
            return Error("no such object");
        // onInvoke sees only named calls, before they run.
        if (options.onInvoke && !call.method.empty())
            options.onInvoke(call.method);
        Variant result;
        int32_t rc = call.method.empty() ? slot->object->Invoke(call.dispid, call.args, result)
                                         : slot->object->InvokeByName(call.method, call.args, result);
        if (rc != kOk) {
            // Codes not listed answer "call failed"; the raw code is always sent as "code".
            static const std::map<int32_t, const char*> names = {
                {kErrUnknownName, "unknown method"},  {kErrMemberNotFound, "unknown dispid"},
                {kErrTypeMismatch, "type mismatch"},  {kErrBadParamCount, "wrong number of arguments"},
                {kErrException, "the object failed"},
            };
            auto n = names.find(rc);
            return Error(n != names.end() ? n->second : "call failed", rc);
        }
        return json{{"ok", true}, {"result", ToJson(result)}};
    }

    json Release(const std::shared_ptr<Page>& page, const CallRequest& call)
    {
        std::shared_ptr<Slot> slot = SlotOf(page, call.obj, true);
        if (!slot)
            return Error("no such object");
        // The object is destroyed when the last copy of the slot goes, which may be one held by a
        // concurrent Invoke.
        slot->object->Events().Unadvise(slot->cookie);
        return json{{"ok", true}};
    }

    std::string ServeFile(const std::string& name, bool html)
    {
        std::ifstream in(options.webRoot + "/" + name, std::ios::binary);
        // A missing file and an empty file both return an empty string, which the static route
        // answers with 404.
        if (!in)
            return {};
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        if (html) {
            // Every occurrence of the mark in an HTML file is replaced by the token the page needs
            // for /api/session.
            const std::string mark = "{{CTRLHOST_TOKEN}}";
            for (size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, mark.size(), token);
        }
        return text;
    }

    void Routes()
    {
        // Bodies over 64 KiB are refused before any handler runs.
        server.set_payload_max_length(kMaxBody);
        // Each open events stream occupies one of these 48 workers while its provider waits.
        server.new_task_queue = [] { return new httplib::ThreadPool(48); };
        // Every request, static files included, is checked for Host (421) and then Origin (403)
        // before routing.
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            if (!HostOk(req)) {
                res.status = 421;
                res.set_content("wrong host", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (!OriginOk(req)) {
                res.status = 403;
                res.set_content("origin not allowed", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server.Options(R"(/api/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            // Reached only by allowed origins (see above).
            Cors(req, res);
            res.set_header("Access-Control-Allow-Methods", "GET, POST");
            res.set_header("Access-Control-Allow-Headers", "Content-Type");
            // Answers a private network access preflight only when the browser asks for it.
            if (req.get_header_value("Access-Control-Request-Private-Network") == "true")
                res.set_header("Access-Control-Allow-Private-Network", "true");
            res.status = 204;
        });
        server.Post("/api/session", [this](const httplib::Request& req, httplib::Response& res) {
            json body = json::parse(req.body, nullptr, false);
            if (!body.is_object() || !body.contains("token") || !body["token"].is_string() ||
                body["token"].get<std::string>() != token)
                return Reply(req, res, Error("bad token"), 403);
            auto page = std::make_shared<Page>();
            // A 16-character id and a 32-character key.
            page->id = RandomHex(8);
            page->key = RandomHex(16);
            {
                std::lock_guard lock(pagesMutex);
                // The 65th page is refused with 503 until one closes.
                if (pages.size() >= kMaxPages)
                    return Reply(req, res, Error("too many pages"), 503);
                pages[page->id] = page;
            }
            Reply(req, res, json{{"ok", true}, {"page", page->id}, {"key", page->key}});
        });
        server.Post("/api/call", [this](const httplib::Request& req, httplib::Response& res) {
            CallRequest call;
            std::string why;
            if (!ParseCallRequest(req.body, call, why))
                return Reply(req, res, Error(why), 400);
            auto page = FindPage(call.page, call.key);
            if (!page)
                return Reply(req, res, Error("no such page"), 403);
            {
                std::lock_guard lock(page->mutex);
                // The counter is decremented after the operation on every path, since Create,
                // Invoke and Release each return an answer rather than replying.
                if (page->calls >= kMaxCalls)
                    return Reply(req, res, Error("too many calls in progress"), 429);
                ++page->calls;
            }
            json answer = call.op == "create"   ? Create(page, call)
                          : call.op == "invoke" ? Invoke(page, call)
                                                : Release(page, call);
            {
                std::lock_guard lock(page->mutex);
                --page->calls;
            }
            if (!call.idJson.empty())
                answer["id"] = json::parse(call.idJson);
            Reply(req, res, answer);
        });
        server.Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) {
            auto page = FindPage(req.get_param_value("page"), req.get_param_value("key"));
            if (!page)
                return Reply(req, res, Error("no such page"), 403);
            {
                std::lock_guard lock(page->mutex);
                // Only one stream per page; the flag stays set for the page's life.
                if (page->streaming)
                    return Reply(req, res, Error("the page has its stream"), 409);
                page->streaming = true;
            }
            Cors(req, res);
            res.set_header("Cache-Control", "no-store");
            res.set_chunked_content_provider(
                "text/event-stream",
                [this, page](size_t, httplib::DataSink& sink) {
                    std::unique_lock lock(page->mutex);
                    // A comment every 2 s finds a page that has gone away.
                    page->wake.wait_for(lock, std::chrono::seconds(2),
                                        [&] { return !page->queue.empty() || page->closed || stopping; });
                    if (page->closed || stopping)
                        return false;
                    std::string out;
                    if (page->queue.empty())
                        out = ": keep-alive\n\n";
                    while (!page->queue.empty()) {
                        out += "data: " + page->queue.front() + "\n\n";
                        page->queue.pop_front();
                    }
                    // The write happens unlocked, so a slow client does not block Push from event
                    // callbacks.
                    lock.unlock();
                    return sink.write(out.data(), out.size());
                },
                [this, page](bool) { ClosePage(page); });
        });
        // A picture one of the page's objects reported, and nothing else.
        server.Get("/api/picture", [this](const httplib::Request& req, httplib::Response& res) {
            auto page = FindPage(req.get_param_value("page"), req.get_param_value("key"));
            if (!page)
                return Reply(req, res, Error("no such page"), 403);
            std::string path = req.get_param_value("path");
            {
                std::lock_guard lock(page->mutex);
                // The path must equal, byte for byte, one this page's objects reported.
                if (!page->pictures.count(path))
                    return Reply(req, res, Error("not a picture of this page"), 404);
            }
            auto bytes = fs::ReadFile(Utf8ToUtf16(path), kMaxPictureBytes);
            if (!bytes)
                return Reply(req, res, Error("cannot read the picture"), 404);
            Cors(req, res);
            res.set_header("Cache-Control", "no-store");
            res.set_content(*bytes, "image/jpeg");
        });
        // The console page gets the token written into it.
        server.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
            res.set_header("Cache-Control", "no-store");
            res.set_content(ServeFile("console.html", true), "text/html; charset=utf-8");
        });
        // Names may hold only lowercase letters, digits and hyphens, so no slash or dot reaches
        // the file path.
        server.Get(R"(/([a-z0-9-]+)\.(html|js|css))",
                   [this](const httplib::Request& req, httplib::Response& res) {
                       std::string name = req.matches[1].str() + "." + req.matches[2].str();
                       std::string ext = req.matches[2].str();
                       std::string text = ServeFile(name, ext == "html");
                       if (text.empty()) {
                           res.status = 404;
                           return;
                       }
                       res.set_header("Cache-Control", "no-store");
                       res.set_content(text, ext == "html" ? "text/html; charset=utf-8"
                                             : ext == "js" ? "text/javascript; charset=utf-8"
                                                           : "text/css; charset=utf-8");
                   });
    }
};

CtrlHost::CtrlHost(HostOptions options) : m(std::make_unique<Impl>())
{
    m->options = std::move(options);
    // An empty configured token means a fresh random one each run.
    m->token = m->options.token.empty() ? RandomHex(16) : m->options.token;
}

CtrlHost::~CtrlHost()
{
    Stop();
}

bool CtrlHost::Start(std::string& error)
{
    m->Routes();
    // Port 0 asks for any free port; a fixed port that cannot be bound becomes -1, and either
    // failure leaves port non-positive.
    m->port = m->options.port ? (m->server.bind_to_port("127.0.0.1", m->options.port) ? m->options.port : -1)
                              : m->server.bind_to_any_port("127.0.0.1");
    if (m->port <= 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(m->options.port);
        return false;
    }
    // Routes must be registered before listening starts; both threads use this, so the host must
    // outlive them, which Stop in the destructor ensures.
    m->thread = std::thread([this] { m->server.listen_after_bind(); });
    m->sweeper = std::thread([this] { m->Sweep(); });
    return true;
}

void CtrlHost::Stop()
{
    // A second Stop, such as the destructor's after an explicit one, returns at once.
    if (m->stopping.exchange(true))
        return;
    std::vector<std::shared_ptr<Page>> pages;
    {
        std::lock_guard lock(m->pagesMutex);
        for (auto& [id, p] : m->pages)
            pages.push_back(p);
    }
    for (auto& p : pages) {
        // Notifying under the page mutex makes a provider waiting on wake re-check stopping and
        // end its stream.
        std::lock_guard lock(p->mutex);
        p->wake.notify_all();
    }
    // The server thread is joined before the sweeper, then the pages gathered above are closed
    // with no thread left to use them.
    m->server.stop();
    if (m->thread.joinable())
        m->thread.join();
    m->sweepWake.notify_all();
    if (m->sweeper.joinable())
        m->sweeper.join();
    for (auto& p : pages)
        m->ClosePage(p);
}

uint16_t CtrlHost::Port() const
{
    return uint16_t(m->port);
}

std::string CtrlHost::Origin() const
{
    return "http://127.0.0.1:" + std::to_string(m->port);
}

const std::string& CtrlHost::Token() const
{
    return m->token;
}

size_t CtrlHost::PageCount() const
{
    std::lock_guard lock(m->pagesMutex);
    return m->pages.size();
}

void CtrlHost::Broadcast(const std::string& name, const std::string& body)
{
    json payload = json::parse(body, nullptr, false);
    // obj 0 and the "ctrlhost:" prefix set these apart from object events, whose numbers start at
    // 1.
    json ev{{"obj", 0}, {"name", "ctrlhost:" + name}, {"args", json::array({payload})}, {"at", WallMs()}};
    std::string text = ev.dump(-1, ' ', false, json::error_handler_t::replace);
    std::vector<std::shared_ptr<Page>> pages;
    {
        std::lock_guard lock(m->pagesMutex);
        for (auto& [id, p] : m->pages)
            pages.push_back(p);
    }
    // Each page gets its own copy in its queue; a closed page drops it.
    for (auto& p : pages)
        p->Push(text);
}

} // namespace vel::ctrlhost
