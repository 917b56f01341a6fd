// Runs gradlow's web page in headless Chromium, opened from disk with no
// other file beside it, and compares every run with the native program's
// run of the same case: what both streams printed and in which order, the
// exit status, and the names and bytes of the files written (fetched as the
// browser downloads them). Checks that no request leaves the page, and
// saves a screenshot of a decode.
//
//   node run_web.mjs --page gradlow.html --program gradlow --work FOLDER
//                    [--browser CHROMIUM] [--screenshot decode.png]
//
// The browser is the one given, else the first Chromium found on PATH.
// Ends with "N passed, N failed"; exit status 0 only when all passed.
import {chromium} from "playwright-core";
import {spawnSync} from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import {fileURLToPath, pathToFileURL} from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, "..", "..");

function parseArguments(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith("--") || i + 1 >= argv.length) throw new Error(`bad argument ${argv[i]}`);
    args[argv[i].slice(2)] = argv[i + 1];
  }
  for (const needed of ["page", "program", "work"]) {
    if (!args[needed]) throw new Error(`--${needed} is needed`);
  }
  return args;
}

function findBrowser(given) {
  if (given) return given;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error("no Chromium on PATH: install it (Debian: apt-get install chromium) or pass --browser");
}

// File names and texts are bytes to the program and Latin-1 text to the page.
const latin1 = (bytes) => Buffer.from(bytes).toString("latin1");
const bytesOf = (text) => Buffer.from(text, "latin1");

let scratchCount = 0;
function scratch(work, what) {
  const dir = path.join(work, `${String(++scratchCount).padStart(2, "0")}-${what}`);
  fs.rmSync(dir, {recursive: true, force: true});
  fs.mkdirSync(dir, {recursive: true});
  return dir;
}

// The program's arguments reach it as bytes through a small exec.
function execNative(program, args, dir, stdio) {
  const exec = "import os, sys; a = [bytes.fromhex(x) for x in sys.argv[1:]]; os.execv(a[0], a)";
  const hex = [path.resolve(program), ...args].map((arg) => bytesOf(arg).toString("hex"));
  return spawnSync("python3", ["-c", exec, ...hex], {cwd: dir, stdio});
}

// Every file that a run in `dir` wrote or changed: {name: bytes}.
function writtenFiles(dir, files) {
  const written = {};
  for (const raw of fs.readdirSync(dir, {encoding: "buffer"}).sort(Buffer.compare)) {
    const name = latin1(raw);
    const bytes = fs.readFileSync(Buffer.concat([bytesOf(dir + path.sep), raw]));
    if (files[name] && Buffer.compare(files[name], bytes) === 0) continue;
    written[name] = bytes;
  }
  return written;
}

function putFiles(dir, files) {
  for (const [name, bytes] of Object.entries(files)) {
    fs.writeFileSync(Buffer.concat([bytesOf(dir + path.sep), bytesOf(name)]), bytes);
  }
}

// The native run of a case: both streams into one file, in the order
// written, and once more each stream into its own.
function runNative(program, work, what, files, args) {
  const together = scratch(work, `${what}-native`);
  putFiles(together, files);
  const log = path.join(work, `${what}-native.log`);
  const fd = fs.openSync(log, "w");
  const run = execNative(program, args, together, ["ignore", fd, fd]);
  fs.closeSync(fd);
  const apart = scratch(work, `${what}-native-streams`);
  putFiles(apart, files);
  const split = execNative(program, args, apart, ["ignore", "pipe", "pipe"]);
  return {
    combined: latin1(fs.readFileSync(log)),
    stdout: latin1(split.stdout),
    stderr: latin1(split.stderr),
    status: run.status,
    outputs: writtenFiles(together, files),
  };
}

// --- The page -------------------------------------------------------------

// Chooses the files in the page (the options typed first), waits for run
// number `runs`, and returns what the page shows.
async function choose(page, files, options) {
  await page.fill("#options", options);
  const chosen = Object.entries(files).map(([name, bytes]) => ({
    name, mimeType: "application/octet-stream", buffer: Buffer.from(bytes),
  }));
  await page.setInputFiles("#picker", chosen);
}

async function waitForRun(page, runs) {
  await page.waitForSelector(`body[data-runs="${runs}"]`, {timeout: 60000});
}

async function shown(page, work, what, started) {
  const result = await page.evaluate(() => {
    const spans = Array.from(document.querySelectorAll("#transcript span"));
    return {
      combined: document.getElementById("transcript").textContent,
      stdout: spans.filter((s) => s.className !== "err").map((s) => s.textContent).join(""),
      stderr: spans.filter((s) => s.className === "err").map((s) => s.textContent).join(""),
      status: Number(document.body.dataset.status),
      ms: Number(document.body.dataset.ms),
      names: Array.from(document.querySelectorAll("#outputs a")).map((a) => a.getAttribute("download")),
    };
  });
  result.outputs = {};
  const links = await page.$$("#outputs a");
  const folder = scratch(work, `${what}-downloads`);
  for (const link of links) {
    const [download] = await Promise.all([page.waitForEvent("download"), link.click()]);
    if (result.downloaded === undefined) result.downloaded = Date.now() - started;
    const saved = path.join(folder, `download-${Object.keys(result.outputs).length}`);
    await download.saveAs(saved);
    result.outputs[download.suggestedFilename()] = fs.readFileSync(saved);
  }
  return result;
}

// --- Comparing ------------------------------------------------------------

function differences(native, web) {
  const found = [];
  for (const field of ["combined", "stdout", "stderr", "status"]) {
    if (native[field] !== web[field]) {
      found.push(`${field}: native ${JSON.stringify(native[field])}\n       page   ${JSON.stringify(web[field])}`);
    }
  }
  const nativeNames = Object.keys(native.outputs).sort();
  const webNames = Object.keys(web.outputs).sort();
  if (JSON.stringify(nativeNames) !== JSON.stringify(webNames) ||
      JSON.stringify(web.names.slice().sort()) !== JSON.stringify(nativeNames)) {
    found.push(`files: native ${JSON.stringify(nativeNames)}, page links ${JSON.stringify(web.names)}, ` +
               `downloads ${JSON.stringify(webNames)}`);
  } else {
    for (const name of nativeNames) {
      if (Buffer.compare(native.outputs[name], web.outputs[name]) !== 0) {
        found.push(`file ${JSON.stringify(name)}: the bytes differ`);
      }
    }
  }
  return found;
}

// --- Fixtures -------------------------------------------------------------

// A savegame with its file checksum off by one.
function wrongFileChecksum(savegame) {
  const copy = Buffer.from(savegame);
  copy[copy.length - 1] ^= 1;
  return copy;
}

function makeFixtures(program, work) {
  const made = scratch(work, "fixtures");
  const generated = spawnSync("python3", [path.join(here, "make_fixtures.py"), made], {stdio: "inherit"});
  if (generated.status !== 0) throw new Error("make_fixtures.py failed");
  const sample = fs.readFileSync(path.join(source, "samples", "TRT00.SV1"));
  const native = (files, args) => runNative(program, work, "fixture", files, args).outputs;
  const bigPatch = fs.readFileSync(path.join(made, "Big Patch Game.big"));
  const sampleBig = native({"TRT00.SV1": sample}, ["TRT00.SV1"])["Gradlow Sample Game.big"];
  const otherGame = Buffer.from(sampleBig);
  otherGame[5000] ^= 0x55;
  return {
    sample,
    sampleBig,
    otherGame,
    bigPatch,
    bigPatchSave: native({"Big Patch Game.big": bigPatch}, ["Big Patch Game.big"])["TRP00.SV1"],
    accented: native({"g.big": sampleBig}, ["g.big", "-title", "Caf\u00e9 Ol\u00e9 \u00ff"])["TRT00.SV1"],
  };
}

// Each case: the files chosen, the options typed, and optionally options
// for a second run started with the run button; the page from disk, or
// with `served` from a web server on this machine; `native` gives the
// native run's whole command line where it is not the input and the options.
function cases(f) {
  return [
    {what: "decode the sample", files: {"TRT00.SV1": f.sample}, options: "",
     expect: [0, "Gradlow Sample Game.big"], timed: true, screenshot: true},
    {what: "encode the sample's data", files: {"Gradlow Sample Game.big": f.sampleBig}, options: "",
     expect: [0, "TRT00.SV1"]},
    {what: "decode a 5 MB TTDPatch game", files: {"TRP00.SV1": f.bigPatchSave}, options: "",
     expect: [0, "Big Patch Game.big"], timed: true},
    {what: "encode a 5 MB TTDPatch game", files: {"Big Patch Game.big": f.bigPatch}, options: "",
     expect: [0, "TRP00.SV1"]},
    {what: "checksums repaired with -c, run again", files: {"TRT00.SV1": wrongFileChecksum(f.sample)},
     options: "", expect: [1], again: "-c", expectAgain: [0, "TRT00.SV1"]},
    {what: "encode into the slot of a second file", options: "",
     files: {"TRT03.SV1": f.sample, "Gradlow Sample Game.big": f.otherGame}, expect: [0, "TRT03.SV1"]},
    {what: "a file that is not a savegame", options: "", expect: [1],
     files: {"notes.txt": Buffer.from("These are notes, not a savegame.\n".repeat(4))}},
    {what: "decode a title with bytes from 0x80 up", files: {"TRT00.SV1": f.accented}, options: "",
     expect: [0, "Caf\u00e9 Ol\u00e9 \u00ff.big"]},
    {what: "encode a name with bytes from 0x80 up", files: {"Caf\u00e9 Ol\u00e9 \u00ff.big": f.sampleBig},
     options: "", expect: [0, "TRT00.SV1"]},
    {what: "decode the sample, the page from a web server", files: {"TRT00.SV1": f.sample}, options: "",
     expect: [0, "Gradlow Sample Game.big"], served: true},
    {what: "list every chosen file", options: "-l", expect: [1],
     files: {"TRT00.SV1": f.sample, "Gradlow Sample Game.big": f.sampleBig, "notes.txt": Buffer.from("notes\n")},
     native: ["-l", "Gradlow Sample Game.big", "TRT00.SV1", "notes.txt"]},
    {what: "list as JSON Lines", options: "--list --json", expect: [0], files: {"TRT00.SV1": f.accented},
     native: ["--list", "--json", "TRT00.SV1"]},
    {what: "decode to standard output", files: {"TRT00.SV1": f.sample}, options: "-", expect: [0]},
    {what: "options quoted as in a shell", files: {"g.big": f.sampleBig},
     options: `-title "Old \\"Times\\"" -sv2 'x y.SV1'`, args: ["-title", 'Old "Times"', "-sv2", "x y.SV1"],
     expect: [0, "x y.SV1"]},
  ];
}

// What the native run was meant to give: [status, names of the files written...].
function unexpected(native, expect) {
  const got = [native.status, ...Object.keys(native.outputs).sort()];
  return JSON.stringify(got) === JSON.stringify(expect) ? [] :
    [`the native run gave ${JSON.stringify(got)}, not ${JSON.stringify(expect)}`];
}

// --- Running --------------------------------------------------------------

// Serves the one file on the loopback address; resolves to the server.
function serve(file) {
  const server = http.createServer((request, response) => {
    if (request.url !== "/gradlow.html") {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {"Content-Type": "text/html"}).end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function main() {
  const args = parseArguments(process.argv.slice(2));
  const work = path.resolve(args.work);
  fs.rmSync(work, {recursive: true, force: true});
  fs.mkdirSync(work, {recursive: true});
  // The page alone in a folder.
  const alone = scratch(work, "page");
  fs.copyFileSync(args.page, path.join(alone, "gradlow.html"));
  const pageUrl = pathToFileURL(path.join(alone, "gradlow.html")).href;
  const server = await serve(path.join(alone, "gradlow.html"));
  const servedUrl = `http://127.0.0.1:${server.address().port}/gradlow.html`;

  const fixtures = makeFixtures(args.program, work);
  // Chromium names a download only with characters its locale can hold: in
  // the C or POSIX locale (ASCII) a name with bytes from 0x80 up becomes
  // "download". So it runs in UTF-8, whatever locale the test was given.
  const browser = await chromium.launch({
    executablePath: findBrowser(args.browser),
    env: {...process.env, LC_ALL: "C.UTF-8", LANG: "C.UTF-8"},
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
  const context = await browser.newContext({acceptDownloads: true});
  const requests = [];
  context.on("request", (request) => requests.push(request.url()));
  const page = await context.newPage();
  const problems = [];
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));

  let passed = 0;
  let failed = 0;
  const report = (ok, what, details) => {
    if (ok) passed++; else failed++;
    console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
    if (!ok) for (const line of details) console.log(`     ${line}`);
  };

  for (const c of cases(fixtures)) {
    const slug = c.what.replace(/[^a-z0-9]+/gi, "-");
    const input = Object.keys(c.files).sort()[0];
    const nativeArgs = c.args || (c.options ? c.options.split(" ") : []);
    problems.length = 0;
    await page.goto(c.served ? servedUrl : pageUrl);
    const started = Date.now();
    await choose(page, c.files, c.options);
    await waitForRun(page, 1);
    let web = await shown(page, work, slug, started);
    let native = runNative(args.program, work, slug, c.files, c.native || [input, ...nativeArgs]);
    let found = unexpected(native, c.expect).concat(differences(native, web));
    if (c.again !== undefined) {
      // Typed and run with the keyboard, then the button once more.
      await page.fill("#options", c.again);
      await page.press("#options", "Enter");
      await waitForRun(page, 2);
      await page.click("#run");
      await waitForRun(page, 3);
      web = await shown(page, work, `${slug}-again`, Date.now());
      native = runNative(args.program, work, `${slug}-again`, c.files, [input, ...c.again.split(" ")]);
      found = found.concat(unexpected(native, c.expectAgain), differences(native, web));
    }
    if (c.screenshot && args.screenshot) await page.screenshot({path: args.screenshot, fullPage: true});
    if (c.timed) {
      console.log(`     from choosing the file to the download offered: ${web.ms} ms in the page, ` +
                  `${web.downloaded} ms to the download through the browser driver`);
    }
    report(found.length === 0 && problems.length === 0, c.what, found.concat(problems));
  }

  // A name that the program cannot be given is refused before any run.
  await page.goto(pageUrl);
  await choose(page, {"\u0108ambro.SV1": fixtures.sample}, "");
  await page.waitForSelector("#problem:not(:empty)");
  const refusal = await page.evaluate(() => ({
    text: document.getElementById("problem").textContent,
    runs: document.body.dataset.runs,
  }));
  report(refusal.runs === undefined && refusal.text.includes("\u0108ambro.SV1") && refusal.text.includes("Latin-1"),
         "a name outside Latin-1 is refused", [JSON.stringify(refusal)]);

  const foreign = requests.filter((url) => url !== pageUrl && url !== servedUrl && !url.startsWith("blob:"));
  report(foreign.length === 0, "no request leaves the page", foreign);

  await browser.close();
  server.close();
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
