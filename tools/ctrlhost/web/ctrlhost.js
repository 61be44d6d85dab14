// The control host's page library.
//
//   const ctl = await ctrlhost.create("SQUADVOICECTRL.SquadVoiceCtrlCtrl.1");
//   ctl.addEventListener("FireGTKNotifyMsg", e => console.log(e.args));
//   ctl.onFireGTKGPSCome = (user, xml, len) => ...;
//   const rc = await ctl.GTKConnectTalkGroupSvr("127.0.0.1", 5060, "alice", "pw", 0);
//
// Methods (by name) return promises of their results; a call the host
// refuses rejects with an Error whose .code is the host's result code.
// Host-wide events ("ctrlhost:access", "ctrlhost:burst") reach
// ctrlhost.addEventListener. The page's objects live as long as the page.
(function () {
  "use strict";
  const script = document.currentScript;
  const base = script ? new URL(".", script.src).href.replace(/\/$/, "") : "";
  const hub = new EventTarget();
  let session = null;
  let connecting = null;
  const objects = new Map();

  function tokenFromPage() {
    const meta = document.querySelector('meta[name="ctrlhost-token"]');
    return meta ? meta.content : "";
  }

  async function post(path, body) {
    const res = await fetch(base + path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    let answer;
    try {
      answer = await res.json();
    } catch (e) {
      answer = { ok: false, error: "HTTP " + res.status };
    }
    if (!answer.ok) {
      const err = new Error(answer.error || "refused");
      err.code = answer.code;
      err.status = res.status;
      throw err;
    }
    return answer;
  }

  function dispatch(ev) {
    const received = Date.now();
    if (ev.obj === 0) {
      const e = new CustomEvent(ev.name, { detail: ev.args[0] });
      e.args = ev.args;
      e.hostTime = ev.at;
      hub.dispatchEvent(e);
      return;
    }
    const target = objects.get(ev.obj);
    if (!target) return;
    const e = new CustomEvent(ev.name, { detail: ev.args });
    e.args = ev.args;
    e.hostTime = ev.at;
    e.receivedTime = received;
    target.dispatchEvent(e);
    const handler = target["on" + ev.name];
    if (typeof handler === "function") {
      try {
        handler.apply(target, ev.args);
      } catch (x) {
        console.error(x);
      }
    }
  }

  async function connect(options) {
    if (session) return session;
    if (connecting) return connecting;
    connecting = (async () => {
      const token = (options && options.token) || tokenFromPage();
      const s = await post("/api/session", { token });
      const stream = new EventSource(base + "/api/events?page=" + s.page + "&key=" + s.key);
      await new Promise((resolve, reject) => {
        stream.onopen = resolve;
        stream.onerror = () => reject(new Error("event stream refused"));
      });
      stream.onerror = () => hub.dispatchEvent(new CustomEvent("ctrlhost:lost"));
      stream.onmessage = (m) => {
        try {
          dispatch(JSON.parse(m.data));
        } catch (x) {
          console.error(x);
        }
      };
      session = { page: s.page, key: s.key, stream };
      return session;
    })();
    try {
      return await connecting;
    } finally {
      connecting = null;
    }
  }

  async function call(body) {
    const s = await connect();
    return post("/api/call", Object.assign({ page: s.page, key: s.key }, body));
  }

  async function create(progId) {
    const made = await call({ op: "create", progId });
    const target = new EventTarget();
    target.methods = made.methods;
    target.events = made.events;
    target.release = () => call({ op: "release", obj: made.obj }).then(() => objects.delete(made.obj));
    const proxy = new Proxy(target, {
      get(t, name) {
        if (typeof name !== "string" || name in t || name.startsWith("on") || name === "then") {
          const v = t[name];
          return typeof v === "function" ? v.bind(t) : v;
        }
        return (...args) =>
          call({ op: "invoke", obj: made.obj, method: name, args: args.map((a) => (a === undefined ? null : a)) }).then(
            (r) => r.result
          );
      },
      set(t, name, value) {
        t[name] = value;
        return true;
      },
    });
    objects.set(made.obj, proxy);
    return proxy;
  }

  // The address of a picture one of the page's objects reported (a JPEG
  // path named in one of its events); the host serves nothing else.
  function pictureUrl(path) {
    if (!session) return "";
    return base + "/api/picture?page=" + session.page + "&key=" + session.key + "&path=" + encodeURIComponent(path);
  }

  window.ctrlhost = {
    connect,
    create,
    pictureUrl,
    addEventListener: hub.addEventListener.bind(hub),
    removeEventListener: hub.removeEventListener.bind(hub),
    get connected() {
      return session !== null;
    },
  };
})();
