// Runs RUN.BAT of a directory in DOSBox-X (the emulators package, DOSBox-X
// compiled to WebAssembly) with the CPU type given, headless, and writes
// the files the batch left back into the directory.
//   node run_session.js MODULES_DIR DRIVE_DIR CPUTYPE TIMEOUT_SECONDS
// Exit status: 0 the batch ran to its end; 3 the emulator aborted (worth a
// new session); 4 the batch did not end in time; 2 a wrong call.
"use strict";
const fs = require("fs");
const path = require("path");

const [modulesDir, driveDir, cputype, timeoutText] = process.argv.slice(2);
if (!modulesDir || !driveDir || !cputype || !(Number(timeoutText) > 0)) {
  console.error("usage: run_session.js MODULES_DIR DRIVE_DIR CPUTYPE TIMEOUT_SECONDS");
  process.exit(2);
}
if (!fs.existsSync(path.join(modulesDir, "emulators", "dist", "wdosbox-x.wasm"))) {
  console.error(`no emulators package in ${modulesDir} (the dosboxx_install test installs it)`);
  process.exit(2);
}

// The core's own exceptions (a WebAssembly trap, an abort) end the session;
// node would print the package's one-line source along with them.
function aborted(error) {
  const text = error && error.message ? error.message : String(error);
  console.error("emulator aborted: " + text.slice(0, 300));
  process.exit(3);
}
process.on("uncaughtException", aborted);
process.on("unhandledRejection", aborted);

// The batch's last line marks its end; a name RUN.BAT never writes.
const DONE = "ZZDONE.TXT";
// What the console showed, written into the directory at the end (not a
// DOS name, so that no batch overwrites it).
const CONSOLE = "console.log";
const conf = `[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cputype=${cputype}
cycles=10000
[mixer]
nosound=true
[speaker]
pcspeaker=false
[serial]
serial1=disabled
serial2=disabled
[autoexec]
mount c drive
c:
call RUN.BAT
echo done>${DONE}
`;

function driveFiles() {
  return fs.readdirSync(driveDir).map((name) => ({
    path: "drive/" + name,
    contents: new Uint8Array(fs.readFileSync(path.join(driveDir, name))),
  }));
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function main() {
  require(path.join(modulesDir, "emulators"));
  const emulators = globalThis.emulators;
  emulators.pathPrefix = path.join(modulesDir, "emulators", "dist") + "/";
  const ci = await emulators.dosboxXNode([
    { dosboxConf: conf, jsdosConf: { version: "8" } },
    ...driveFiles(),
  ]);
  let screen = "";
  let exited = false;
  ci.events().onStdout((text) => {
    screen += text;
  });
  ci.events().onExit(() => {
    exited = true;
  });
  const deadline = Date.now() + Number(timeoutText) * 1000;
  let names = null;
  while (Date.now() < deadline && !exited) {
    const tree = await ci.fsTree();
    const drive = (tree.nodes || []).find((node) => node.name === "drive");
    const files = drive && drive.nodes ? drive.nodes.filter((node) => node.nodes === null) : [];
    if (files.some((node) => node.name === DONE)) {
      names = files.map((node) => node.name).filter((name) => name !== DONE);
      break;
    }
    await sleep(200);
  }
  if (names === null) {
    const lines = screen.replace(/\x1b\[[0-9;]*m/g, "").split(/\r?\n/);
    const tail = lines.slice(-12).join("\n");
    if (exited) aborted(new Error("the emulator stopped before the batch ended; screen:\n" + tail));
    console.error(`the batch did not end within ${timeoutText} s; screen:\n${tail}`);
    process.exit(4);
  }
  // Only plain DOS file names are written back.
  for (const name of names.filter((name) => /^[A-Za-z0-9_~$!-]+(\.[A-Za-z0-9_~$!-]+)?$/.test(name))) {
    const data = await ci.fsReadFile("drive/" + name);
    fs.writeFileSync(path.join(driveDir, name), data);
  }
  fs.writeFileSync(path.join(driveDir, CONSOLE), screen, "utf8");
  process.exit(0);
}

main().catch(aborted);
