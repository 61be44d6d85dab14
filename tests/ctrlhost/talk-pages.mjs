// Two operators on two control hosts, each a page in headless Chromium,
// against the reference talk server: group talk, the speaker and capture
// watches, calls answered and unanswered, messages, data, files, voice
// playback, GPS and alarm texts, and what the host refuses.
//
//   node talk-pages.mjs BUILD_DIR [OUT_DIR]
// Screenshots go to OUT_DIR when given. Exits non-zero on the first failure.
import { chromium } from "playwright-core";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

const build = path.resolve(process.argv[2] || "build");
const out = process.argv[3] ? path.resolve(process.argv[3]) : null;
const root = fs.mkdtempSync(path.join(os.tmpdir(), "talk-pages-"));
const children = [];
let failures = 0;

function check(ok, what) {
  console.log((ok ? "ok   " : "FAIL ") + what);
  if (!ok) failures++;
  return ok;
}
const md5 = (s) => createHash("md5").update(s).digest("hex");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A child process whose output lines we can wait for.
function start(name, cmd, args, env) {
  const child = spawn(cmd, args, { env: { ...process.env, ...env }, stdio: ["pipe", "pipe", "pipe"] });
  children.push(child);
  readline.createInterface({ input: child.stderr }).on("line", (line) => console.log(name + "! " + line));
  child.on("exit", (code, signal) => {
    if (code || signal) console.log(name + " ended with " + (signal || "code " + code));
  });
  const lines = [];
  const waiters = [];
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    lines.push(line);
    if (process.env.TALK_PAGES_VERBOSE || (process.env.TALK_PAGES_VERBOSE_METRICS && /^(metric|ctrlhost) /.test(line)))
      console.log(name + "| " + line);
    for (const w of waiters.slice()) if (line.includes(w.text)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(line); }
  });
  return {
    child,
    lines,
    send: (line) => child.stdin.write(line + "\n"),
    waitFor(text, ms = 10000, from = 0) {
      const seen = lines.slice(from).find((l) => l.includes(text));
      if (seen) return Promise.resolve(seen);
      return new Promise((resolve) => {
        const w = { text, resolve };
        waiters.push(w);
        setTimeout(() => { const i = waiters.indexOf(w); if (i >= 0) { waiters.splice(i, 1); resolve(""); } }, ms);
      });
    },
  };
}

function writeTone(file, seconds) {
  const n = Math.floor(seconds * 16000);
  const b = Buffer.alloc(44 + n * 2);
  b.write("RIFF", 0); b.writeUInt32LE(36 + n * 2, 4); b.write("WAVEfmt ", 8);
  b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(16000, 24);
  b.writeUInt32LE(32000, 28); b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34); b.write("data", 36);
  b.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) b.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / 16000)), 44 + i * 2);
  fs.writeFileSync(file, b);
}

function wavPeak(file) {
  if (!fs.existsSync(file)) return 0;
  const b = fs.readFileSync(file);
  let peak = 0;
  for (let i = 44; i + 1 < b.length; i += 2) peak = Math.max(peak, Math.abs(b.readInt16LE(i)));
  return peak;
}

function request(port, { method = "GET", path: p = "/", headers = {}, body } = {}) {
  return new Promise((resolve) => {
    const req = http.request({ host: "127.0.0.1", port, method, path: p, headers }, (res) => {
      let data = "";
      res.on("data", (c) => (data += c));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on("error", (e) => resolve({ status: 0, error: e.message, headers: {} }));
    if (body) req.write(body);
    req.end();
  });
}

async function main() {
  // The reference talk server.
  fs.writeFileSync(path.join(root, "users.txt"), `alice ${md5("pw-a")}\nbob ${md5("pw-b")}\n`);
  const server = start("server", path.join(build, "tools/talkserver/talkserver"), [
    "--users", path.join(root, "users.txt"), "--bind", "127.0.0.1", "--port", "0", "--heartbeat", "2",
    "--data", path.join(root, "data"), "--http-port", "0", "--ring-timeout", "4000",
  ]);
  const listening = await server.waitFor("listening ");
  const serverPort = Number(listening.split(":").pop());
  check(serverPort > 0, "talk server listening on " + serverPort);

  // Two machines: alice speaks from a WAV, bob hears into his.
  async function host(name, extraEnv, extraArgs) {
    const dir = path.join(root, name);
    fs.mkdirSync(dir, { recursive: true });
    const env = {
      VEL_DRIVE_C: path.join(dir, "drive_c"), VEL_REGISTRY: path.join(dir, "registry"),
      XDG_DATA_HOME: path.join(dir, "home"), VEL_LOCK_DIR: path.join(dir, "locks"), ...extraEnv,
    };
    fs.mkdirSync(env.VEL_LOCK_DIR, { recursive: true });
    const h = start(name, path.join(build, "tools/ctrlhost/ctrlhost"), [
      "--audio", "wav", "--mic", path.join(dir, "mic.wav"), "--speaker", path.join(dir, "speaker.wav"),
      "--player", path.join(dir, "player.wav"), ...extraArgs,
    ], env);
    writeTone(path.join(dir, "mic.wav"), 0.8);
    const line = await h.waitFor("ctrlhost http://");
    const m = /http:\/\/127\.0\.0\.1:(\d+)\/ token=([0-9a-f]+)/.exec(line);
    check(!!m, name + " host: " + line);
    return { ...h, dir, port: Number(m[1]), token: m[2], url: `http://127.0.0.1:${m[1]}/` };
  }
  const A = await host("alice", {}, []);
  const B = await host("bob", { VEL_TALKCTRL_RESPONSE_WAIT_MS: "1500" }, []);

  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", "--autoplay-policy=no-user-gesture-required"],
  });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const pa = await context.newPage();
  const pb = await context.newPage();
  for (const [p, n] of [[pa, "alice"], [pb, "bob"]]) {
    p.on("pageerror", (e) => check(false, n + " page error: " + e.message));
  }
  await pa.goto(`${A.url}?user=alice&pwd=pw-a&port=${serverPort}&msgTo=bob&callee=bob`);
  await pb.goto(`${B.url}?user=bob&pwd=pw-b&port=${serverPort}&msgTo=alice&callee=alice`);

  const logHas = (p, text, ms = 8000) =>
    p.waitForFunction((t) => (window.consoleLog || []).some((l) => l.includes(t)), text, { timeout: ms })
      .then(() => true, () => false);
  const shot = async (p, name) => { if (out) await p.screenshot({ path: path.join(out, name) }); };

  // Connect with the MD5 of the password, join (bob first: he hears).
  await pa.click("#connect");
  await pb.click("#connect");
  check(await logHas(pa, "GTKConnectTalkGroupSvr → 0"), "alice connects (MD5 password)");
  check(await logHas(pb, "GTKConnectTalkGroupSvr → 0"), "bob connects (MD5 password)");
  await pb.click("#join");
  check(await logHas(pb, "GTKJoinGroup → 0"), "bob joins channel 5");
  await pa.click("#join");
  check(await logHas(pa, "GTKJoinGroup → 0"), "alice joins channel 5");

  // Group talk from alice's WAV microphone.
  const serverMark = server.lines.length;
  await pa.evaluate(() => window.talkConsole.pttDown());
  check(await logHas(pb, "<userid>alice</userid> <flag>1</flag>".replace(" ", "")) ||
        await logHas(pb, "<userid>alice</userid><flag>1</flag>"), "bob hears alice: 4097 flag 1");
  await shot(pb, "talk-bob-hears-alice.png");
  await shot(pa, "talk-alice-speaking.png");
  check(await logHas(pa, "metric access"), "alice's page shows the access time");
  check(await logHas(pa, "NOTIFY 4098", 9000), "alice's stalled microphone: 4098 after 4 s");
  check(await logHas(pb, "<flag>0</flag>", 9000), "bob: 4097 flag 0 after 4 s of silence");
  check(await logHas(pb, "metric burst"), "bob's page shows the mouth-to-ear latency");
  await pa.evaluate(() => window.talkConsole.pttUp());
  check(wavPeak(path.join(B.dir, "speaker.wav")) > 4000, "bob's speaker WAV holds alice's tone");

  // The burst as a voice file, played back on bob's page.
  const vf = await server.waitFor("event voicefile ", 5000, serverMark);
  check(!!vf, "the server kept the burst: " + vf);
  const file = (/file=(\S+)/.exec(vf) || [])[1] || "";
  await pb.fill("#voiceFile", file);
  await pb.click("#play");
  check(await logHas(pb, "playback position 100", 10000), "bob plays the burst back to 100 %");
  await shot(pb, "talk-bob-playback.png");
  await pb.click("#stopPlay");
  check(wavPeak(path.join(B.dir, "player.wav")) > 4000, "bob's player WAV holds the burst");

  // A call answered on bob's page.
  await pa.click("#call");
  await pb.waitForSelector("#incoming:not([hidden])", { timeout: 8000 }).then(() => check(true, "bob's page rings"),
    () => check(false, "bob's page rings"));
  await shot(pb, "talk-bob-incoming-call.png");
  await pb.click("#answer");
  check(await logHas(pa, "call connected"), "alice: call connected (32817 result 0)");
  await pa.click("#hangup");
  await pb.click("#hangup");
  check(await logHas(pb, "GTKHangUp → 0"), "hang-up");

  // A call bob's page does not answer: the host's waiter gives up, the
  // server's ring time-out ends it.
  await sleep(500);
  await pa.click("#call");
  check(await pb.waitForSelector("#incoming:not([hidden])", { timeout: 8000 }).then(() => true, () => false),
    "bob's page rings again");
  check(await logHas(pa, "呼叫结束 call result", 12000), "unanswered call ends without a connection");
  await pb.evaluate(() => { document.getElementById("incoming").hidden = true; });

  // Messages and data.
  await pa.fill("#msgText", "你好 bob");
  await pa.click("#sendMsg");
  check(await logHas(pb, "你好 bob"), "bob gets alice's message (GBK through the control, UTF-8 on the page)");
  await pa.fill("#msgText", "relay-42");
  await pa.click("#sendData");
  check(await logHas(pb, "DATA ch0 from alice (8): relay-42"), "data relay reaches bob");

  // A file from alice to bob, downloaded into bob's store file.
  fs.mkdirSync(path.join(A.dir, "drive_c/out"), { recursive: true });
  fs.writeFileSync(path.join(A.dir, "drive_c/out/report.txt"), "field report 42");
  fs.mkdirSync(path.join(B.dir, "drive_c/in"), { recursive: true });
  await pa.click("#sendFile");
  check(await logHas(pb, "(report).txt</info>"), "bob is told of the file");
  const note = await pb.evaluate(() => window.consoleLog.find((l) => l.startsWith("NOTIFY 65") && l.includes("/upload/")));
  const info = (/<info>http:\/\/[^/]+(\/[^<]+)<\/info>/.exec(note) || [])[1] || "";
  await pb.fill("#remotePath", info);
  await pb.click("#download");
  let got = "";
  for (let i = 0; i < 100 && got !== "field report 42"; i++) {
    await sleep(50);
    try { got = fs.readFileSync(path.join(B.dir, "drive_c/in/report.txt"), "utf8"); } catch { got = ""; }
  }
  check(got === "field report 42", "bob's store file holds the download" + (got === "field report 42" ? "" :
    " " + JSON.stringify(await pb.evaluate(() => window.consoleLog.filter((l) => /Download|65/.test(l))))));

  // GPS and alarm from the server's control interface, with their texts.
  const gpsHex = "000003e8fffffffe00000003000000040000000500080009000a180c1f173b3a";
  server.send("gps bob car7 " + gpsHex);
  check(await logHas(pb, "GPS car7 <GPS><longitude>1000</longitude><latitude>-2</latitude><direction>3</direction>" +
    "<speed>4</speed ><height>5</height><timeZone>8</timeZone><precision>9</precision><satellites>10</satellites>" +
    "<GPSTime>241231235958</GPSTime></GPS>"), "GPS text exact");
  server.send("alarm bob car7 190102030405000000000006000000070000000800000009" + "0000000a" + gpsHex);
  check(await logHas(pb, "ALARM car7 <ALARM><alarmtime>250102030405</alarmtime><type>6</type><action>7</action>" +
    "<videoChannel >8</videoChannel><alarmInChannel>9</alarmInChannel><diskNumber>10</diskNumber></ALARM>"),
    "alarm text exact");
  await shot(pb, "talk-bob-events.png");

  // What the host refuses.
  const forged = await request(A.port, { headers: { Host: "evil.example:" + A.port } });
  check(forged.status === 421, "a forged Host header is refused (" + forged.status + ")");
  const foreign = await request(A.port, { method: "POST", path: "/api/session",
    headers: { Origin: "http://evil.example", "Content-Type": "application/json" }, body: JSON.stringify({ token: A.token }) });
  check(foreign.status === 403, "a session from another origin is refused even with the token");
  const pre = await request(A.port, { method: "OPTIONS", path: "/api/call", headers: { Origin: "http://evil.example",
    "Access-Control-Request-Method": "POST", "Access-Control-Request-Private-Network": "true" } });
  check(pre.status === 403 && !pre.headers["access-control-allow-private-network"], "private-network preflight refused for another origin");
  const own = await request(A.port, { method: "OPTIONS", path: "/api/call", headers: { Origin: `http://127.0.0.1:${A.port}`,
    "Access-Control-Request-Method": "POST", "Access-Control-Request-Private-Network": "true" } });
  check(own.headers["access-control-allow-private-network"] === "true", "private-network preflight answered for the own origin");
  const noToken = await request(A.port, { method: "POST", path: "/api/session", body: "{\"token\":\"x\"}" });
  check(noToken.status === 403, "a session without the token is refused");
  // A page from another origin (bob's host) cannot open a session on alice's.
  const cross = await pb.evaluate(async (url) => {
    try { const r = await fetch(url + "api/session", { method: "POST", body: "{}" }); return "status " + r.status; }
    catch (e) { return "blocked"; }
  }, A.url);
  check(cross === "blocked" || cross.startsWith("status 403"), "a page of another origin is refused: " + cross);

  const hostile = await pa.evaluate(async () => {
    const c = await window.talkConsole.control();
    const results = [];
    const attempt = async (f) => { try { await f(); results.push("accepted"); } catch (e) { results.push(e.message); } };
    await attempt(() => c.GTKJoinGroup("not a number"));
    await attempt(() => c.GTKJoinGroup(1, 2, 3));
    await attempt(() => c.NoSuchMethod());
    await attempt(() => c.GTKSendMsg("bob", "x".repeat(70000), 70000));
    await attempt(() => c.GTKJoinGroup({ nested: true }));
    const storm = await Promise.allSettled(Array.from({ length: 2000 }, () => c.GTKGetPlayPos(12345)));
    results.push("storm " + storm.filter((s) => s.status === "fulfilled").length + "/" +
      storm.filter((s) => s.status === "rejected").length);
    results.push("after " + (await c.GTKGetPlayPos(12345)));
    return results;
  });
  check(hostile[0] === "type mismatch", "wrong type → error (" + hostile[0] + ")");
  check(hostile[1] === "wrong number of arguments", "wrong count → error (" + hostile[1] + ")");
  check(hostile[2] === "unknown method", "unknown method → error (" + hostile[2] + ")");
  check(hostile[3] !== "accepted", "a huge string is refused (" + hostile[3] + ")");
  check(hostile[4] === "unsupported argument type", "an object argument is refused (" + hostile[4] + ")");
  check(/^storm \d+\/\d+$/.test(hostile[5]), "2000 calls at once all answered: " + hostile[5]);
  check(hostile[6] === "after -1", "the host still answers after the storm");
  const stranger = await request(A.port, { method: "POST", path: "/api/call", headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ page: "0000", key: "1111", op: "invoke", obj: 1, method: "GTKHangUp", args: [] }) });
  check(stranger.status === 403, "another page's objects are out of reach");

  // Closing a page ends its objects.
  await pb.close();
  let pages = "";
  for (let i = 0; i < 50 && pages !== "pages 0"; i++) {
    const mark = B.lines.length;
    B.send("pages");
    pages = await B.waitFor("pages ", 1000, mark);
    if (pages !== "pages 0") await sleep(100);
  }
  check(pages === "pages 0", "bob's page closed: its objects are gone (" + pages + ")");
  await shot(pa, "talk-alice-console.png");
  await browser.close();
}

let code = 0;
try {
  await main();
} catch (e) {
  console.error(e);
  failures++;
}
for (const c of children) {
  try { c.stdin.write("quit\n"); } catch {}
}
await sleep(300);
for (const c of children) c.kill("SIGTERM");
if (!process.env.TALK_PAGES_KEEP) fs.rmSync(root, { recursive: true, force: true });
code = failures ? 1 : 0;
console.log(failures ? failures + " check(s) failed" : "all checks passed");
process.exit(code);
