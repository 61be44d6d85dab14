// A page event's delay from the control (its library callback, fired on the
// control's window thread) through the control host to the page's handler,
// beside a bare WebSocket push on loopback to the same browser, in one run.
//
//   node bench/talk-e2e/page-events.mjs BUILD_DIR [COUNT]
// Prints the median and p95 of both and their ratios. Both sides stamp with
// the wall clock every process reads alike (Date.now(), the host's system
// clock), so the delays are good to a millisecond.
import { chromium } from "../../tests/ctrlhost/node_modules/playwright-core/index.mjs";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

const build = path.resolve(process.argv[2] || "build");
const count = Number(process.argv[3] || 200);
const root = fs.mkdtempSync(path.join(os.tmpdir(), "page-events-"));
const md5 = (s) => createHash("md5").update(s).digest("hex");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const children = [];

function start(cmd, args, env) {
  const child = spawn(cmd, args, { env: { ...process.env, ...env }, stdio: ["pipe", "pipe", "inherit"] });
  children.push(child);
  const lines = [];
  const rl = readline.createInterface({ input: child.stdout });
  rl.on("line", (l) => lines.push(l));
  return {
    child,
    send: (l) => child.stdin.write(l + "\n"),
    async waitFor(text) {
      for (let i = 0; i < 200; i++) {
        const l = lines.find((x) => x.includes(text));
        if (l) return l;
        await sleep(50);
      }
      throw new Error("no line " + text);
    },
  };
}

// The smallest WebSocket server: handshake, then text frames it pushes.
function wsServer() {
  const server = http.createServer();
  const sockets = [];
  server.on("upgrade", (req, socket) => {
    const accept = createHash("sha1")
      .update(req.headers["sec-websocket-key"] + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11")
      .digest("base64");
    socket.write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
      "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
    socket.setNoDelay(true);
    sockets.push(socket);
  });
  const push = (text) => {
    const body = Buffer.from(text);
    const head = body.length < 126 ? Buffer.from([0x81, body.length]) : Buffer.from([0x81, 126, body.length >> 8, body.length & 255]);
    for (const s of sockets) s.write(Buffer.concat([head, body]));
  };
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve({ server, push, port: server.address().port, sockets })));
}

const stats = (v) => {
  const s = v.slice().sort((a, b) => a - b);
  return { median: s[Math.floor(s.length / 2)], p95: s[Math.min(s.length - 1, Math.floor(s.length * 0.95))], n: s.length };
};

try {
  fs.writeFileSync(path.join(root, "users.txt"), `bob ${md5("pw-b")}\n`);
  const server = start(path.join(build, "tools/talkserver/talkserver"), [
    "--users", path.join(root, "users.txt"), "--bind", "127.0.0.1", "--port", "0", "--heartbeat", "5"]);
  const serverPort = Number((await server.waitFor("listening ")).split(":").pop());
  const host = start(path.join(build, "tools/ctrlhost/ctrlhost"), ["--audio", "null"], {
    VEL_REGISTRY: path.join(root, "registry"), VEL_DRIVE_C: path.join(root, "c"), XDG_DATA_HOME: path.join(root, "home") });
  const url = /(http:\/\/\S+\/)/.exec(await host.waitFor("ctrlhost http://"))[1];
  const ws = await wsServer();

  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium", args: ["--no-sandbox"] });
  const page = await browser.newPage();
  await page.goto(`${url}?user=bob&pwd=pw-b&port=${serverPort}`);
  await page.evaluate(async (wsPort) => {
    window.eventDelays = [];
    window.wsDelays = [];
    const c = await window.talkConsole.control();
    c.addEventListener("FireGTKGPSCome", (e) => window.eventDelays.push(e.receivedTime - e.hostTime));
    await c.GTKConnectTalkGroupSvr(document.getElementById("svr").value, Number(document.getElementById("port").value), "bob", "pw-b", 0);
    const sock = new WebSocket("ws://127.0.0.1:" + wsPort + "/");
    sock.onmessage = (m) => window.wsDelays.push(Date.now() - Number(m.data));
    await new Promise((r) => (sock.onopen = r));
  }, ws.port);
  for (let i = 0; i < count; i++) {
    server.send("gps bob car" + i);
    ws.push(String(Date.now()));
    await sleep(20);
  }
  await sleep(500);
  const { eventDelays, wsDelays } = await page.evaluate(() => ({ eventDelays: window.eventDelays, wsDelays: window.wsDelays }));
  const e = stats(eventDelays), w = stats(wsDelays);
  console.log(`page event (control -> host -> page): n=${e.n} median=${e.median.toFixed(3)} ms p95=${e.p95.toFixed(3)} ms`);
  console.log(`bare WebSocket push on loopback:      n=${w.n} median=${w.median.toFixed(3)} ms p95=${w.p95.toFixed(3)} ms`);
  console.log(`ratio median=${(e.median / w.median).toFixed(2)} p95=${(e.p95 / w.p95).toFixed(2)}`);
  await browser.close();
  ws.server.close();
  for (const s of ws.sockets) s.destroy();
} finally {
  for (const c of children) { try { c.stdin.write("quit\n"); } catch {} }
  await sleep(300);
  for (const c of children) c.kill("SIGTERM");
  fs.rmSync(root, { recursive: true, force: true });
}
