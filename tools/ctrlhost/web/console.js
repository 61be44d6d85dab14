// The talk console: one operator's face of the talk control.
(function () {
  "use strict";
  const PROGID = "SQUADVOICECTRL.SquadVoiceCtrlCtrl.1";
  const $ = (id) => document.getElementById(id);
  let ctl = null;
  let pending = null; // an incoming call: {transacid, from, command}
  let playId = -1;
  let playTimer = null;
  let fileTimer = null;
  const delays = [];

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
    return m ? m[1] : "";
  }

  async function run(label, fn) {
    try {
      const rc = await fn();
      log(label + " → " + rc, rc < 0 ? "err" : "");
      return rc;
    } catch (e) {
      log(label + " ✗ " + e.message, "err");
      return -1;
    }
  }

  async function control() {
    if (ctl) return ctl;
    ctl = await ctrlhost.create(PROGID);
    ctl.addEventListener("FireGTKNotifyMsg", (e) => {
      if (e.hostTime) {
        delays.push(e.receivedTime - e.hostTime);
        const sorted = delays.slice().sort((a, b) => a - b);
        $("evdelay").textContent = sorted[Math.floor(sorted.length / 2)] + " ms";
      }
    });
    ctl.onFireGTKNotifyMsg = onNotify;
    ctl.onFireGTKGPSCome = (from, xml) => log("GPS " + from + " " + xml, "notify");
    ctl.onFireGTKAlarmCome = (from, gps, glen, alarm) => log("ALARM " + from + " " + alarm + " " + gps, "notify");
    ctl.onFireGTKTransData = (channel, from, data, size) =>
      log("DATA ch" + channel + " from " + from + " (" + size + "): " + data, "notify");
    return ctl;
  }

  function onNotify(id, xml) {
    log("NOTIFY " + id + " " + xml.replace(/\s+/g, " "), "notify");
    if (id === 4097) {
      const live = tag(xml, "flag") === "1";
      $("speaker").textContent = live ? "🔊 " + tag(xml, "userid") : "—";
      $("speaker").className = live ? "speaker live" : "speaker";
    } else if (id === 49 || id === 69) {
      pending = { transacid: Number(tag(xml, "transacid")), from: tag(xml, "userfromid"), command: id };
      $("incomingText").textContent =
        (id === 49 ? "来电 incoming call: " : "邀请 invitation: ") + (pending.from || tag(xml, "userid"));
      $("incoming").hidden = false;
    } else if (id === 32817) {
      log(tag(xml, "result") === "0" ? "通话建立 call connected" : "呼叫结束 call result " + tag(xml, "result"));
    }
  }

  async function answer(ret) {
    if (!pending) return;
    const p = pending;
    pending = null;
    $("incoming").hidden = true;
    const xml =
      "<Responce><command>" + p.command + "</command><PARAM><userfromid>" + p.from +
      "</userfromid><ret>" + ret + "</ret></PARAM></Responce>";
    await run("GTKNotifyResponse(" + p.transacid + ", ret " + ret + ")", () =>
      ctl.GTKNotifyResponse(p.transacid, xml, xml.length)
    );
  }

  ctrlhost.addEventListener("ctrlhost:access", (e) => {
    $("access").textContent = e.detail.ms + " ms";
    log("metric access " + e.detail.ms + " ms", "metric");
  });
  ctrlhost.addEventListener("ctrlhost:burst", (e) => {
    const d = e.detail;
    $("m2e").textContent = d.median + " ms (p95 " + d.p95 + ")";
    log("metric burst " + d.frames + " frames, mouth-to-ear first " + d.first + " median " + d.median + " p95 " + d.p95 + " ms", "metric");
  });

  $("connect").onclick = async () => {
    const c = await control();
    const rc = await run("GTKConnectTalkGroupSvr", () =>
      c.GTKConnectTalkGroupSvr($("svr").value, Number($("port").value), $("user").value, $("pwd").value, 0)
    );
    if (rc === 0) state("已连接 · " + $("user").value, "on");
  };
  $("disconnect").onclick = async () => {
    if (!ctl) return;
    await run("GTKDisConnectTalkGroupSvr", () => ctl.GTKDisConnectTalkGroupSvr());
    state("未连接 · offline", "off");
  };
  $("join").onclick = () => run("GTKJoinGroup", () => ctl.GTKJoinGroup(Number($("channel").value)));
  $("quit").onclick = () => run("GTKQuitGroup", () => ctl.GTKQuitGroup());

  let talking = false;
  async function pttDown() {
    if (talking || !ctl) return;
    talking = true;
    $("ptt").classList.add("active");
    state("讲话中 · talking", "talk");
    await run("GTKStartSpeek", () => ctl.GTKStartSpeek());
  }
  async function pttUp() {
    if (!talking) return;
    talking = false;
    $("ptt").classList.remove("active");
    state("已连接 · " + $("user").value, "on");
    await run("GTKStopSpeek", () => ctl.GTKStopSpeek());
  }
  $("ptt").addEventListener("pointerdown", pttDown);
  $("ptt").addEventListener("pointerup", pttUp);
  $("ptt").addEventListener("pointerleave", pttUp);

  $("call").onclick = () => run("GTKIndivCallEx", () => ctl.GTKIndivCallEx($("callee").value, false));
  $("hangup").onclick = () => run("GTKHangUp", () => ctl.GTKHangUp());
  $("answer").onclick = () => answer(0);
  $("reject").onclick = () => answer(1);

  $("sendMsg").onclick = () => {
    const t = $("msgText").value;
    return run("GTKSendMsg", () => ctl.GTKSendMsg($("msgTo").value, t, t.length));
  };
  $("broadcast").onclick = () => {
    const t = $("msgText").value;
    return run("GTKBroadCastMsg", () => ctl.GTKBroadCastMsg(Number($("channel").value), t, t.length));
  };
  $("sendData").onclick = () => {
    const t = $("msgText").value;
    return run("GTKTransData", () => ctl.GTKTransData($("msgTo").value, t, t.length));
  };
  $("sendFile").onclick = async () => {
    const id = await run("GTKSendFile", () => ctl.GTKSendFile($("msgTo").value, $("filePath").value));
    if (id >= 0) watch(id, (n) => ctl.GTKGetSendFilePos(n));
  };
  $("download").onclick = async () => {
    const id = await run("GTKStartDownloadFile", () =>
      ctl.GTKStartDownloadFile(1, $("remotePath").value, $("storePath").value)
    );
    if (id >= 0) watch(id, (n) => ctl.GTKGetDownloadPos(n));
  };
  function watch(id, pos) {
    clearInterval(fileTimer);
    fileTimer = setInterval(async () => {
      const p = await pos(id);
      $("fileProgress").value = Math.max(0, p);
      if (p >= 100 || p < 0) clearInterval(fileTimer);
    }, 200);
  }
  $("play").onclick = async () => {
    playId = await run("GTKStartPlayVoice", () => ctl.GTKStartPlayVoice(1, $("voiceFile").value, 0));
    if (playId < 0) return;
    clearInterval(playTimer);
    playTimer = setInterval(async () => {
      const p = await ctl.GTKGetPlayPos(playId);
      $("playPos").value = Math.max(0, p);
      if (p >= 100 || p < 0) {
        clearInterval(playTimer);
        log("playback position " + p);
      }
    }, 200);
  };
  $("stopPlay").onclick = async () => {
    clearInterval(playTimer);
    await run("GTKStopPlayVoice", () => ctl.GTKStopPlayVoice(playId));
    playId = -1;
  };

  // Fields can be preset from the address: ?user=bob&pwd=pw-b&port=5060
  const q = new URLSearchParams(location.search);
  for (const [k, v] of q) if ($(k) && $(k).tagName === "INPUT") $(k).value = v;
  window.talkConsole = { control, answer, pttDown, pttUp, log };
  log("控制台就绪 · console ready");
})();
