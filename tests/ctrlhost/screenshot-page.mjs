// The screenshot page in headless Chromium against a control host whose
// screen shows the sample desktop, with the host's robot driving the
// capture component's selection window and the reference storage service
// taking the uploads: captures to a path and to the default folder,
// cancelled captures, the picture compared with the screen, uploads with
// their announcement, the platform's refusals and failures, and a capture
// replaced by a newer one.
//
//   node screenshot-page.mjs BUILD_DIR [OUT_DIR]
// Screenshots (the page, the host's screen) go to OUT_DIR when given.
import { chromium } from "playwright-core";
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

const build = path.resolve(process.argv[2] || "build");
const out = process.argv[3] ? path.resolve(process.argv[3]) : null;
const root = fs.mkdtempSync(path.join(os.tmpdir(), "screenshot-page-"));
const children = [];
let failures = 0;
if (out) fs.mkdirSync(out, { recursive: true });

function check(ok, what) {
  console.log((ok ? "ok   " : "FAIL ") + what);
  if (!ok) failures++;
  return ok;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function start(name, cmd, args, env) {
  const child = spawn(cmd, args, { env: { ...process.env, ...env }, stdio: ["pipe", "pipe", "pipe"] });
  children.push(child);
  readline.createInterface({ input: child.stderr }).on("line", (line) => console.log(name + "! " + line));
  let ended = null;
  child.on("exit", (code, signal) => {
    ended = signal || "code " + code;
    if (code || signal) console.log(name + " ended with " + ended);
  });
  const lines = [];
  const waiters = [];
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    lines.push(line);
    if (process.env.SCREENSHOT_PAGE_VERBOSE) console.log(name + "| " + line);
    for (const w of waiters.slice()) if (line.includes(w.text)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(line); }
  });
  const h = {
    child, lines,
    get ended() { return ended; },
    waitFor(text, ms = 10000, from = 0) {
      const seen = lines.slice(from).find((l) => l.includes(text));
      if (seen) return Promise.resolve(seen);
      return new Promise((resolve) => {
        const w = { text, resolve };
        waiters.push(w);
        setTimeout(() => { const i = waiters.indexOf(w); if (i >= 0) { waiters.splice(i, 1); resolve(""); } }, ms);
      });
    },
    // A console command, answered by "done <command>" (or "error ...").
    async command(line, ms = 15000) {
      const mark = lines.length;
      child.stdin.write(line + "\n");
      const answer = await Promise.race([h.waitFor("done " + line, ms, mark), h.waitFor("error " + line, ms, mark)]);
      return answer.startsWith("done ");
    },
  };
  return h;
}

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
}

async function main() {
  // The reference storage service.
  fs.writeFileSync(path.join(root, "users.txt"), "alice pw-a\n");
  const vaultData = path.join(root, "vault");
  const vault = start("vault", path.join(build, "tools/vaultserver/vaultserver"),
    ["--users", path.join(root, "users.txt"), "--data", vaultData, "--port", "0"]);
  const vl = await vault.waitFor("vaultserver listening ");
  const vaultPort = Number(vl.split(":").pop());
  check(vaultPort > 0, "storage service listening on " + vaultPort);

  // A peer that answers every upload with a web page.
  const garbage = http.createServer((req, res) => { req.resume(); req.on("end", () => { res.writeHead(200, { "Content-Type": "text/html" }); res.end("<html>hello</html>"); }); });
  await new Promise((r) => garbage.listen(0, "127.0.0.1", r));
  const garbagePort = garbage.address().port;
  const downPort = await freePort();

  // The control host on a sandbox with the sample desktop on its screen.
  const dir = path.join(root, "host");
  const env = {
    VEL_DRIVE_C: path.join(dir, "drive_c"), VEL_REGISTRY: path.join(dir, "registry"),
    XDG_DATA_HOME: path.join(dir, "home"), VEL_LOCK_DIR: path.join(dir, "locks"), VEL_ACP: "65001",
    VEL_BACKEND: "headless", USER: "operator",
  };
  for (const d of [env.VEL_DRIVE_C, env.VEL_REGISTRY, env.VEL_LOCK_DIR]) fs.mkdirSync(d, { recursive: true });
  const host = start("host", path.join(build, "tools/ctrlhost/ctrlhost"), ["--audio", "null", "--desktop"], env);
  const line = await host.waitFor("ctrlhost http://", 20000);
  const m = /http:\/\/127\.0\.0\.1:(\d+)\/ token=([0-9a-f]+)/.exec(line);
  if (!check(!!m, "control host: " + line)) return;
  const url = `http://127.0.0.1:${m[1]}/`;

  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium", args: ["--no-sandbox"] });
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 860 } })).newPage();
  page.on("pageerror", (e) => check(false, "page error: " + e.message));
  await page.goto(`${url}screenshot.html?port=${vaultPort}&user=alice&pwd=pw-a&cipher=1`);

  const logHas = (text, ms = 10000, from = 0) =>
    page.waitForFunction(([t, f]) => (window.consoleLog || []).slice(f).some((l) => l.includes(t)), [text, from], { timeout: ms })
      .then(() => true, () => false);
  const logMark = () => page.evaluate(() => (window.consoleLog || []).length);
  const results = () => page.evaluate(() => window.results || []);
  const waitResults = (n, ms = 20000) =>
    page.waitForFunction((k) => (window.results || []).length >= k, n, { timeout: ms }).then(() => true, () => false);
  const tag = (xml, name) => { const r = new RegExp("<" + name + ">([^<]*)</" + name + ">").exec(xml || ""); return r ? r[1] : (xml || "").includes("<" + name + "/>") ? "" : null; };
  const shot = async (name) => { if (out) await page.screenshot({ path: path.join(out, name) }); };
  const hostShot = async (name) => out && host.command("snapshot " + path.join(out, name));
  // A Windows path of the sandbox's C: drive as the host's file.
  const hostPath = (p) => p.replace(/^[Cc]:\\/, env.VEL_DRIVE_C + "/").replace(/\\/g, "/");

  // Mean per-channel difference between a JPEG and an area of a PNG, both
  // decoded by the browser.
  async function difference(jpegFile, pngFile, rect) {
    const jpeg = "data:image/jpeg;base64," + fs.readFileSync(jpegFile).toString("base64");
    const png = "data:image/png;base64," + fs.readFileSync(pngFile).toString("base64");
    return page.evaluate(async ([a, b, r]) => {
      const load = (src) => new Promise((res, rej) => { const i = new Image(); i.onload = () => res(i); i.onerror = rej; i.src = src; });
      const [ia, ib] = [await load(a), await load(b)];
      const pixels = (img, x, y, w, h) => {
        const c = document.createElement("canvas"); c.width = w; c.height = h;
        const g = c.getContext("2d"); g.drawImage(img, -x, -y); return g.getImageData(0, 0, w, h).data;
      };
      const pa = pixels(ia, 0, 0, r.w, r.h), pb = pixels(ib, r.x, r.y, r.w, r.h);
      let sum = 0;
      for (let i = 0; i < pa.length; i += 4) for (let k = 0; k < 3; k++) sum += Math.abs(pa[i + k] - pb[i + k]);
      return { width: ia.naturalWidth, height: ia.naturalHeight, mean: sum / (3 * r.w * r.h) };
    }, [jpeg, png, rect]);
  }

  check(await logHas("控件已创建"), "the page created the screenshot control");
  await shot("screenshot-page.png");
  const desk = path.join(root, "desk.png");
  check(await host.command("snapshot " + desk), "the host's screen as it is");

  // A cancelled capture to the default folder says nothing; the next
  // capture's report is the first one the page sees.
  let mark = await logMark();
  await page.fill("#localPath", "");
  await page.click("#captureLocal");
  check(await logHas("CaptureToLocal → 0", 10000, mark), "CaptureToLocal(\"\") returns S_OK");
  await host.command("robot drag 300 300 400 380");
  await host.command("robot key Escape");

  // Capture to a path: the old file goes first; the picture is the selection
  // after the keys moved and resized it.
  const target = path.join(root, "shots", "area.jpg");
  fs.mkdirSync(path.dirname(target), { recursive: true });
  fs.writeFileSync(target, "an older file");
  mark = await logMark();
  await page.fill("#localPath", target);
  await page.click("#captureLocal");
  check(await logHas("CaptureToLocal → 0", 10000, mark), "CaptureToLocal(path) returns S_OK");
  check(!fs.existsSync(target), "the existing file was deleted before the capture");
  await host.command("robot drag 100 80 299 229");
  for (let i = 0; i < 3; i++) await host.command("robot key Right");
  await host.command("robot key Down shift");
  await host.command("robot key Left");
  for (let i = 0; i < 5; i++) await host.command("robot key Right ctrl");
  await host.command("robot key Down ctrl shift");
  await host.command("robot key Up ctrl");
  await host.command("robot move 420 300");
  await hostShot("screenshot-selection.png");
  await host.command("robot key Return");
  check(await waitResults(1), "the capture was reported");
  let all = await results();
  check(all.length === 1, "the cancelled capture fired nothing (" + all.length + " report)");
  const local = all[0];
  check(tag(local, "OperateType") === "1", "OperateType 1");
  check(tag(local, "FileName") === target, "FileName is the path: " + tag(local, "FileName"));
  const size = fs.existsSync(target) ? fs.statSync(target).size : -1;
  check(size > 0 && tag(local, "FileSize") === String(size), "FileSize is the file's size (" + size + ")");
  check(tag(local, "ErrorCode") === "0", "ErrorCode 0");
  if (process.env.SCREENSHOT_PAGE_SHOW) console.log("the result of the capture to a file:\n" + local);
  const rect = { x: 102, y: 90, w: 205, h: 159 };
  const d = await difference(target, desk, rect);
  check(d.width === 205 && d.height === 159, "the picture is 205 x 159 (" + d.width + " x " + d.height + ")");
  check(d.mean < 4, "its pixels are the selection's within JPEG tolerance (mean " + d.mean.toFixed(2) + ")");
  const off = await difference(target, desk, { ...rect, x: rect.x + 4 });
  check(off.mean > d.mean + 1, "and not those 4 pixels beside it (mean " + off.mean.toFixed(2) + ")");
  check(await page.waitForFunction(() => document.getElementById("picture").naturalWidth === 205, null, { timeout: 5000 })
    .then(() => true, () => false), "the page shows the picture");
  await shot("screenshot-local.png");

  // A platform capture without a port returns S_FALSE and starts nothing.
  mark = await logMark();
  await page.fill("#port", "0");
  await page.click("#capturePlatform");
  check(await logHas("CaptureToPlatform → 1", 10000, mark), "CaptureToPlatform with port 0 returns S_FALSE");
  const after = path.join(root, "after.png");
  await host.command("snapshot " + after);
  const unchanged = fs.readFileSync(desk).equals(fs.readFileSync(after));
  check(unchanged, "no selection window opened");

  // Capture and upload: announced first, then reported with the stored id.
  async function uploadCase(port, pwd, select = "robot drag 560 140 759 299") {
    const n = (await results()).length;
    mark = await logMark();
    await page.fill("#port", String(port));
    await page.fill("#pwd", pwd);
    await page.click("#capturePlatform");
    await logHas("CaptureToPlatform → 0", 10000, mark);
    await host.command(select);
    await host.command("robot key Return");
    await waitResults(n + 1, 30000);
    const log = (await page.evaluate(() => window.consoleLog)).slice(mark);
    return { xml: (await results())[n], log };
  }
  let up = await uploadCase(vaultPort, "pw-a");
  const iu = up.log.findIndex((l) => l.startsWith("NotifyUpload ")), ir = up.log.findIndex((l) => l.startsWith("NotifyResult "));
  check(iu >= 0 && ir > iu, "NotifyUpload came before NotifyResult");
  check(tag(up.xml, "OperateType") === "3" && tag(up.xml, "ErrorCode") === "0", "the upload succeeded: " + tag(up.xml, "ErrorMsg"));
  const picId = tag(up.xml, "PicID");
  const stored = path.join(vaultData, picId + ".jpg");
  const uploaded = hostPath(tag(up.xml, "FileName") || "");
  check(!!picId && fs.existsSync(stored), "the picture id names what the service stored (" + picId + ")");
  check(fs.existsSync(uploaded) && fs.existsSync(stored) && fs.readFileSync(uploaded).equals(fs.readFileSync(stored)),
    "the stored picture is the captured file, byte for byte");
  check(/\\Velmora\\ScreenShot\\img_\d{14}\.jpg$/.test(tag(up.xml, "FileName") || ""), "the file has a default name: " + tag(up.xml, "FileName"));
  if (process.env.SCREENSHOT_PAGE_SHOW) console.log("the result of the upload:\n" + up.xml);
  await shot("screenshot-uploaded.png");

  // Refusals and failures end in a report with the error, and the host lives on.
  for (const [what, port, pwd, code] of [["a wrong password", vaultPort, "nope", "401"],
    ["a service that is down", downPort, "pw-a", "603"], ["a service that answers garbage", garbagePort, "pw-a", "604"]]) {
    up = await uploadCase(port, pwd, "robot drag 40 40 139 119");
    check(tag(up.xml, "ErrorCode") === code && tag(up.xml, "PicID") === "" && (tag(up.xml, "ErrorMsg") || "") !== "",
      what + ": ErrorCode " + tag(up.xml, "ErrorCode") + " " + tag(up.xml, "ErrorMsg"));
  }
  if (process.env.SCREENSHOT_PAGE_SHOW) console.log("the result of the upload to a service that answers garbage:\n" + up.xml);
  await shot("screenshot-refused.png");
  check(!host.ended && (await (async () => { const k = host.lines.length; host.child.stdin.write("pages\n"); return host.waitFor("pages ", 3000, k); })()) !== "",
    "the host is still serving");

  // A second capture before the first completed replaces it.
  const first = path.join(root, "shots", "first.jpg");
  mark = await logMark();
  await page.fill("#localPath", first);
  await page.click("#captureLocal");
  await logHas("CaptureToLocal → 0", 10000, mark);
  await host.command("robot drag 50 50 149 149");
  up = await uploadCase(vaultPort, "pw-a");
  check(tag(up.xml, "OperateType") === "3" && tag(up.xml, "ErrorCode") === "0", "the newer capture (upload) is the one reported");
  check(!fs.existsSync(first), "the replaced capture wrote nothing");
  await sleep(300);
  all = await results();
  check(all.filter((x) => tag(x, "OperateType") === "1").length === 1, "no report for the replaced capture");
  await browser.close();
  garbage.close();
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
if (!process.env.SCREENSHOT_PAGE_KEEP) fs.rmSync(root, { recursive: true, force: true });
code = failures ? 1 : 0;
console.log(failures ? failures + " check(s) failed" : "all checks passed");
process.exit(code);
