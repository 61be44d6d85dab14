#pragma once
// The control host: a local web server on loopback through which web pages
// create automation objects (controls) that live in this process, call
// their methods and hear their events.
//
// A page (GET /) gets its session from POST /api/session with the host's
// per-start token; it then holds one persistent event stream
// (GET /api/events, server-sent events) and makes calls with
// POST /api/call. Everything a page creates belongs to that page and dies
// when its event stream ends (the page was closed or navigated away) or when
// it never opened one within 30 s.
//
// Who may talk to it:
//   - only loopback: the server binds 127.0.0.1;
//   - the Host header must name this host (127.0.0.1:PORT or localhost:PORT),
//     so a rebound DNS name cannot reach it;
//   - a request that carries an Origin must carry one from the allow-list
//     (default: the host's own origin); the browser's CORS and
//     private-network preflights are answered for those origins only;
//   - a session needs the per-start token, which only the host's own pages
//     (and operators who are told it) have;
//   - only classes registered and created as safe for scripting;
//   - a page names objects by its own small numbers and never reaches
//     another page's objects.
// A malformed or hostile call gets an error answer; limits: 64 KiB per
// request body, 16 arguments, 16 objects and 32 calls in progress per page,
// 64 pages.
//
// Threads: HTTP worker threads run calls (each object runs its methods on
// its own thread); events arrive on the objects' threads and are queued to
// the page's stream.

#include "platform/automation/Variant.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vel::ctrlhost {

// One call as a page sends it to POST /api/call, checked and converted:
//   {"page": ID, "key": KEY, "op": "create", "progId": PROGID}
//   {"page": ID, "key": KEY, "op": "invoke", "obj": N, "method": NAME | "dispid": D, "args": [...]}
//   {"page": ID, "key": KEY, "op": "release", "obj": N}
// with an optional "id" (a number or a short string) echoed in the answer.
// Arguments are null, booleans, 32-bit integers (either sign) and strings
// (UTF-8, as UTF-16 variants); at most 16.
struct CallRequest
{
    std::string page;
    std::string key;
    std::string op;
    std::string progId;
    int obj = 0;
    std::string method; // empty: by dispid
    int32_t dispid = 0;
    std::vector<automation::Variant> args;
    std::string idJson; // the "id" to echo, as JSON text ("" when none)
};
// False with a reason for a body that is not such a call.
bool ParseCallRequest(std::string_view body, CallRequest& out, std::string& error);

struct HostOptions
{
    uint16_t port = 0;                // 0: any free port
    std::vector<std::string> origins; // allowed besides the host's own
    std::string webRoot;              // folder of the pages it serves
    std::string token;                // empty: a fresh random one
    // Told of every method call a page makes (method name), before it runs.
    std::function<void(const std::string& method)> onInvoke;
};

class CtrlHost
{
public:
    explicit CtrlHost(HostOptions options);
    ~CtrlHost();
    CtrlHost(const CtrlHost&) = delete;
    CtrlHost& operator=(const CtrlHost&) = delete;

    // Binds and starts serving on a thread of its own; false with a reason.
    bool Start(std::string& error);
    void Stop();
    uint16_t Port() const;
    std::string Origin() const; // "http://127.0.0.1:PORT"
    const std::string& Token() const;
    size_t PageCount() const;
    // Sends a host event ("ctrlhost:<name>") with a JSON body to every page.
    void Broadcast(const std::string& name, const std::string& json);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace vel::ctrlhost
