// The screenshot page: the screenshot control's face for people.
(function () {
  "use strict";
  const PROGID = "FrameGrabX.IScreenShotActiveX";
  const $ = (id) => document.getElementById(id);
  let ctl = null;

  function log(text, kind) {
    const li = document.createElement("li");
    li.textContent = new Date().toLocaleTimeString() + "  " + text;
    if (kind) li.className = kind;
    const list = $("log");
    list.appendChild(li);
    list.scrollTop = list.scrollHeight;
    window.consoleLog = window.consoleLog || [];
    window.consoleLog.push(text);
  }

  function state(text, cls) {
    $("state").textContent = text;
    $("state").className = "pill " + cls;
  }

  function tag(xml, name) {
    const m = new RegExp("<" + name + ">([^<]*)</" + name + ">").exec(xml);
    if (!m) return "";
    const t = document.createElement("textarea");
    t.innerHTML = m[1];
    return t.value;
  }

  function onResult(xml) {
    window.results = window.results || [];
    window.results.push(xml);
    log("NotifyResult " + xml.replace(/\s+/g, " "), "notify");
    $("xml").textContent = xml;
    const code = tag(xml, "ErrorCode");
    const file = tag(xml, "FileName");
    state(code === "0" ? "完成 · done" : "失败 · failed " + code, code === "0" ? "on" : "talk");
    const info = [];
    if (tag(xml, "PicID")) info.push("ID " + tag(xml, "PicID"));
    if (tag(xml, "FileSize")) info.push(tag(xml, "FileSize") + " 字节");
    if (code !== "0") info.push(tag(xml, "ErrorMsg"));
    $("picInfo").textContent = info.join(" · ");
    if (file) {
      $("picture").src = ctrlhost.pictureUrl(file) + "&t=" + Date.now();
    } else {
      $("picture").removeAttribute("src");
    }
  }

  async function control() {
    if (ctl) return ctl;
    ctl = await ctrlhost.create(PROGID);
    ctl.onNotifyResult = onResult;
    ctl.onNotifyUpload = (path) => {
      window.uploads = window.uploads || [];
      window.uploads.push(path);
      log("NotifyUpload " + path, "notify");
      state("上传中 · uploading", "talk");
    };
    return ctl;
  }

  async function run(label, fn) {
    try {
      const rc = await fn();
      log(label + " → " + rc, rc === 0 ? "" : "err");
      return rc;
    } catch (e) {
      log(label + " ✗ " + e.message, "err");
      return -1;
    }
  }

  $("captureLocal").onclick = () =>
    run("CaptureToLocal", async () => {
      const c = await control();
      const rc = await c.CaptureToLocal($("localPath").value);
      if (rc === 0) state("请选择区域 · select an area", "talk");
      return rc;
    });

  $("capturePlatform").onclick = () =>
    run("CaptureToPlatform", async () => {
      const c = await control();
      const rc = await c.CaptureToPlatform($("ip").value, Number($("port").value) | 0, $("user").value,
        $("pwd").value, $("cipher").checked ? 1 : 0);
      if (rc === 0) state("请选择区域 · select an area", "talk");
      return rc;
    });

  // Fields from the address: ?port=..&user=..&pwd=..&path=..
  const q = new URLSearchParams(location.search);
  for (const [k, id] of [["ip", "ip"], ["port", "port"], ["user", "user"], ["pwd", "pwd"], ["path", "localPath"]])
    if (q.has(k)) $(id).value = q.get(k);
  if (q.has("cipher")) $("cipher").checked = q.get("cipher") === "1";
  control().then(() => log("控件已创建 · control created"), (e) => log("创建失败 " + e.message, "err"));
})();
