// Runs gradlow's web page in headless Chromium, opened from disk with no
// other file beside it, and compares every run with the native program's
// run of the same commands: what both streams printed and in which order,
// the exit status, and the names and bytes of the files written (fetched as
// the browser downloads them). Then the player's journeys: one savegame
// decoded, a folder of games as cards and decoded in one go (as one zip),
// an encode into a chosen slot, a repair, a map, the listing as a sorted
// table, a text file, the phone size, a drop, the keyboard alone, and the
// game's facts and maps on the cards (from a stand-in for what the listing
// and the map pictures are to give, where the program has them not); each
// checked against the native program and with axe-core, with a screenshot
// of its end at desktop and phone size. Checks that no request leaves the
// page.
//
//   node run_web.mjs --page gradlow.html --program gradlow --work FOLDER
//                    [--browser CHROMIUM] [--screenshots FOLDER] [--only WORDS]
//
// The browser is the one given, else the first Chromium found on PATH;
// --only runs the cases and journeys whose names hold WORDS.
// Ends with "N passed, N failed"; exit status 0 only when all passed.
import {chromium} from "playwright-core";
import {spawnSync} from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import {createRequire} from "node:module";
import path from "node:path";
import {fileURLToPath, pathToFileURL} from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, "..", "..");
const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

const DESKTOP = {width: 1280, height: 800};
const PHONE = {width: 390, height: 844};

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

// Every file under `dir` that the runs wrote or changed, by its path below
// `dir`: {path: bytes}.
function writtenFiles(dir, files, prefix = "") {
  const written = {};
  for (const raw of fs.readdirSync(dir, {encoding: "buffer"}).sort(Buffer.compare)) {
    const name = prefix + latin1(raw);
    const full = Buffer.concat([bytesOf(dir + path.sep), raw]);
    if (fs.statSync(full).isDirectory()) {
      Object.assign(written, writtenFiles(latin1(full), files, `${name}/`));
      continue;
    }
    const bytes = fs.readFileSync(full);
    if (files[name] && Buffer.compare(files[name], bytes) === 0) continue;
    written[name] = bytes;
  }
  return written;
}

function putFiles(dir, files, dirs) {
  for (const sub of dirs) fs.mkdirSync(path.join(dir, sub));
  for (const [name, bytes] of Object.entries(files)) {
    fs.writeFileSync(Buffer.concat([bytesOf(dir + path.sep), bytesOf(name)]), bytes);
  }
}

// The native runs of a case, one after another in one folder (a list of
// argument lists; the folders `dirs` made first): both streams into one
// file, in the order written, and once more each stream into its own. The
// status is the worst: 1 over 2 over 0.
function runNative(program, work, what, files, runs, dirs = []) {
  const together = scratch(work, `${what}-native`);
  putFiles(together, files, dirs);
  const apart = scratch(work, `${what}-native-streams`);
  putFiles(apart, files, dirs);
  const log = path.join(work, `${what}-native.log`);
  const fd = fs.openSync(log, "w");
  let status = 0;
  let stdout = "";
  let stderr = "";
  for (const args of runs) {
    const run = execNative(program, args, together, ["ignore", fd, fd]);
    status = run.status === 0 ? status : run.status === 2 ? (status === 0 ? 2 : status) : 1;
    const split = execNative(program, args, apart, ["ignore", "pipe", "pipe"]);
    stdout += latin1(split.stdout);
    stderr += latin1(split.stderr);
  }
  fs.closeSync(fd);
  return {combined: latin1(fs.readFileSync(log)), stdout, stderr, status,
          outputs: writtenFiles(together, files), folder: together};
}

// --- The page -------------------------------------------------------------

// Types the options under Advanced (when there are any), then chooses the
// files in the page.
async function choose(page, files, options = "") {
  if (options !== "") {
    if (!(await page.evaluate(() => document.getElementById("advanced").open))) {
      await page.click("#advanced > summary");
    }
    await page.fill("#options", options);
  }
  await page.setInputFiles("input[type=file]", fileList(files));
}

function fileList(files) {
  return Object.entries(files).map(([name, bytes]) => ({
    name, mimeType: "application/octet-stream", buffer: Buffer.from(bytes),
  }));
}

const counter = (page, key) => page.evaluate((k) => Number(document.body.dataset[k] || 0), key);

async function waitFor(page, key, count) {
  await page.waitForFunction(([k, n]) => Number(document.body.dataset[k] || 0) >= n, [key, count],
                             {timeout: 60000});
}

// Presses a job's button on a file's card, or the one for every card, and
// waits for its run.
async function press(page, job, file) {
  const runs = await counter(page, "runs");
  const where = file === undefined ? "#all-jobs" : `#cards li.card[data-file=${JSON.stringify(file)}]`;
  await page.click(`${where} button[data-job="${job}"]`);
  await waitFor(page, "runs", runs + 1);
}

// What the page shows: the transcript, the status and the offered files,
// downloaded through the browser: all of them, or the first `most` (the
// browser asks the player before a page's eleventh download; a zip holds
// the rest).
async function shown(page, work, what, started = Date.now(), most = Infinity) {
  const result = await page.evaluate(() => {
    const spans = Array.from(document.querySelectorAll("#transcript span"));
    return {
      combined: document.getElementById("transcript").textContent,
      stdout: spans.filter((s) => s.className !== "err").map((s) => s.textContent).join(""),
      stderr: spans.filter((s) => s.className === "err").map((s) => s.textContent).join(""),
      status: Number(document.body.dataset.status),
      ms: Number(document.body.dataset.ms),
      summary: document.getElementById("summary").textContent,
      names: Array.from(document.querySelectorAll("#outputs a[download]")).map((a) => a.getAttribute("download")),
    };
  });
  result.outputs = {};
  const links = (await page.$$("#outputs a[download]")).slice(0, most);
  result.partial = links.length < result.names.length;
  const folder = scratch(work, `${what}-downloads`);
  for (const link of links) {
    const [download] = await Promise.all([page.waitForEvent("download"), link.click()]).catch((e) => { throw new Error(`download ${Object.keys(result.outputs).length + 1} of ${links.length}: ${e.message}`); });
    if (result.downloaded === undefined) result.downloaded = Date.now() - started;
    const saved = path.join(folder, `download-${Object.keys(result.outputs).length}`);
    await download.saveAs(saved);
    result.outputs[download.suggestedFilename()] = fs.readFileSync(saved);
  }
  return result;
}

// --- Comparing ------------------------------------------------------------

// The native outputs by the names a download gets.
function byName(outputs) {
  return Object.fromEntries(Object.entries(outputs).map(([file, bytes]) => [path.posix.basename(file), bytes]));
}

// `fields`: those of the transcript to compare; a case whose native run
// differs with the streams apart compares only what it prints together.
function differences(native, web, fields = ["combined", "stdout", "stderr", "status"]) {
  const found = [];
  for (const field of fields) {
    if (native[field] !== web[field]) {
      found.push(`${field}: native ${JSON.stringify(native[field])}\n       page   ${JSON.stringify(web[field])}`);
    }
  }
  const expected = byName(native.outputs);
  const nativeNames = Object.keys(expected).sort();
  const webNames = web.partial ? nativeNames : Object.keys(web.outputs).sort();
  if (JSON.stringify(nativeNames) !== JSON.stringify(webNames) ||
      JSON.stringify(web.names.slice().sort()) !== JSON.stringify(nativeNames)) {
    found.push(`files: native ${JSON.stringify(nativeNames)}, page links ${JSON.stringify(web.names)}, ` +
               `downloads ${JSON.stringify(webNames)}`);
  } else {
    for (const name of Object.keys(web.outputs)) {
      if (!expected[name] || Buffer.compare(expected[name], web.outputs[name]) !== 0) {
        found.push(`file ${JSON.stringify(name)}: the bytes differ`);
      }
    }
  }
  return found;
}

// What the native run was meant to give: [status, paths of the files written...].
function unexpected(native, expect) {
  const got = [native.status, ...Object.keys(native.outputs).sort()];
  return JSON.stringify(got) === JSON.stringify(expect) ? [] :
    [`the native run gave ${JSON.stringify(got)}, not ${JSON.stringify(expect)}`];
}

// A listing's JSON Lines, which are UTF-8.
function jsonLines(stdout) {
  return bytesOf(stdout).toString("utf8").trim().split("\n").map((line) => JSON.parse(line));
}

function check(found, ok, text) {
  if (!ok) found.push(text);
}

// --- Fixtures -------------------------------------------------------------

// A savegame with its file checksum off by one.
function wrongFileChecksum(savegame) {
  const copy = Buffer.from(savegame);
  copy[copy.length - 1] ^= 1;
  return copy;
}

// Bare data as a player leaves it after editing one byte.
function edited(bare) {
  const copy = Buffer.from(bare);
  copy[1000] ^= 1;
  return copy;
}

function makeFixtures(program, work) {
  const made = scratch(work, "fixtures");
  const generated = spawnSync("python3", [path.join(here, "make_fixtures.py"), made], {stdio: "inherit"});
  if (generated.status !== 0) throw new Error("make_fixtures.py failed");
  const sample = fs.readFileSync(path.join(source, "samples", "TRT00.SV1"));
  const native = (files, args) => runNative(program, work, "fixture", files, [args]).outputs;
  const bigPatch = fs.readFileSync(path.join(made, "Big Patch Game.big"));
  const sampleBig = native({"TRT00.SV1": sample}, ["TRT00.SV1"])["Gradlow Sample Game.big"];
  const otherGame = Buffer.from(sampleBig);
  otherGame[5000] ^= 0x55;
  // Twenty games of their own titles, in the slots the game would give them.
  const folder = {};
  for (let n = 0; n < 20; n++) {
    const slot = `TRT${String(n).padStart(2, "0")}.SV1`;
    folder[slot] = native({"g.big": sampleBig}, ["g.big", "-title", `Line ${String.fromCharCode(65 + n)} Railway`,
                                                 slot])[slot];
  }
  return {
    sample,
    sampleBig,
    otherGame,
    bigPatch,
    folder,
    bigPatchSave: native({"Big Patch Game.big": bigPatch}, ["Big Patch Game.big"])["TRP00.SV1"],
    accented: native({"g.big": sampleBig}, ["g.big", "-title", "Caf\u00e9 Ol\u00e9 \u00ff"])["TRT00.SV1"],
    notes: Buffer.from("These are notes, not a savegame.\n".repeat(4)),
  };
}

// Each case: the files chosen, the options typed, and optionally options
// for a second run started with the keyboard and a third with the run
// button; the page from disk, or with `served` from a web server on this
// machine; `native` gives the native run's whole command line where it is
// not the input and the options; `press` the job button pressed where
// several files are chosen and none runs at once; `together` compares only
// the native run with both streams in one file, as the page shows them.
function cases(f) {
  return [
    {what: "decode the sample", files: {"TRT00.SV1": f.sample}, options: "", native: ["TRT00.SV1", "decoded/"],
     expect: [0, "decoded/Gradlow Sample Game.big"], timed: true},
    {what: "encode the sample's data", files: {"Gradlow Sample Game.big": f.sampleBig}, options: "",
     expect: [0, "TRT00.SV1"]},
    {what: "decode a 5 MB TTDPatch game", files: {"TRP00.SV1": f.bigPatchSave}, options: "",
     native: ["TRP00.SV1", "decoded/"], expect: [0, "decoded/Big Patch Game.big"], timed: true},
    {what: "encode a 5 MB TTDPatch game", files: {"Big Patch Game.big": f.bigPatch}, options: "",
     expect: [0, "TRP00.SV1"]},
    {what: "checksums repaired with -c, run again", files: {"TRT00.SV1": wrongFileChecksum(f.sample)},
     options: "", native: ["TRT00.SV1", "decoded/"], expect: [1], again: "-c", expectAgain: [0, "TRT00.SV1"]},
    {what: "encode into the slot of a second file", options: "", press: ["encode", "Gradlow Sample Game.big"],
     native: ["Gradlow Sample Game.big"],
     files: {"TRT03.SV1": f.sample, "Gradlow Sample Game.big": f.otherGame}, expect: [0, "TRT03.SV1"]},
    {what: "decode again over the edited data, which stays", options: "./", press: ["advanced"],
     expect: [1], files: {"A.SV1": f.sample, "Gradlow Sample Game.big": edited(f.sampleBig)}},
    {what: "decode again over the same data, which stays untouched", options: "./", press: ["advanced"],
     expect: [0], files: {"A.SV1": f.sample, "Gradlow Sample Game.big": f.sampleBig}},
    {what: "a file that is not a savegame", options: "", expect: [1], files: {"notes.txt": f.notes}},
    {what: "decode a title with bytes from 0x80 up", files: {"TRT00.SV1": f.accented}, options: "",
     native: ["TRT00.SV1", "decoded/"], expect: [0, "decoded/Caf\u00e9 Ol\u00e9 \u00ff.big"]},
    {what: "encode a name with bytes from 0x80 up", files: {"Caf\u00e9 Ol\u00e9 \u00ff.big": f.sampleBig},
     options: "", expect: [0, "TRT00.SV1"]},
    {what: "decode the sample, the page from a web server", files: {"TRT00.SV1": f.sample}, options: "",
     native: ["TRT00.SV1", "decoded/"], expect: [0, "decoded/Gradlow Sample Game.big"], served: true},
    {what: "list every chosen file", options: "-l", expect: [1], press: ["advanced"],
     sentence: "gradlow reported a failure, see what it printed",
     files: {"TRT00.SV1": f.sample, "Gradlow Sample Game.big": f.sampleBig, "notes.txt": Buffer.from("notes\n")},
     native: ["-l", "Gradlow Sample Game.big", "TRT00.SV1", "notes.txt"]},
    {what: "list as JSON Lines", options: "--list --json", expect: [0], files: {"TRT00.SV1": f.accented},
     native: ["--list", "--json", "TRT00.SV1"]},
    // The page shows both streams in one transcript, as 2>&1 joins them:
    // data for standard output would land among the messages, and is
    // refused there as in the native run with both streams in one file.
    {what: "decode to standard output", files: {"TRT00.SV1": f.sample}, options: "-", expect: [1],
     together: true},
    {what: "draw the map of the sample", files: {"TRT00.SV1": f.sample}, options: "--map",
     expect: [0, "TRT00.SV1.png"]},
    {what: "draw who owns what at scale 1", files: {"TRT00.SV1": f.sample},
     options: "--map --map-style=owners --map-scale=1 -o owners.png", expect: [0, "owners.png"]},
    {what: "options quoted as in a shell", files: {"g.big": f.sampleBig},
     options: `-title "Old \\"Times\\"" -sv2 'x y.SV1'`, args: ["-title", 'Old "Times"', "-sv2", "x y.SV1"],
     expect: [0, "x y.SV1"]},
  ];
}

// --- Journeys -------------------------------------------------------------

// The serious and critical findings of axe-core on the page as it is.
async function accessibility(page) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(axeSource);
  const found = await page.evaluate(async () => {
    const results = await window.axe.run(document, {resultTypes: ["violations"]});
    return results.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
      .map((v) => `${v.impact} ${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(" ")).join(", ")})`);
  });
  return found.map((text) => `axe: ${text}`);
}

// Whether the result's sentence is in view and has the focus near it.
async function resultInView(page) {
  return page.evaluate(() => {
    const box = document.getElementById("summary").getBoundingClientRect();
    return {
      inView: box.top >= 0 && box.bottom <= window.innerHeight,
      focused: document.activeElement && document.activeElement.id === "result-heading",
      announced: document.getElementById("announce").textContent,
      summary: document.getElementById("summary").textContent,
      wide: document.documentElement.scrollWidth > window.innerWidth,
    };
  });
}

// The journey's end as the player sees it: the result where the page put
// it (the test's own download clicks may have scrolled away).
async function screenshots(page, folder, slug) {
  if (!folder) return;
  await page.evaluate(() => {
    const result = document.getElementById("result");
    if (!result.hidden) result.scrollIntoView({block: "start"});
  });
  await page.screenshot({path: path.join(folder, `${slug}-desktop.png`), fullPage: false});
  const size = page.viewportSize();
  await page.setViewportSize(PHONE);
  await page.screenshot({path: path.join(folder, `${slug}-phone.png`), fullPage: false});
  await page.setViewportSize(size);
}

async function waitAnnounced(page) {
  await page.waitForFunction(() => document.getElementById("announce").textContent !== "", null, {timeout: 5000});
}

// A sentence and the result in view, where the player looks.
async function resultChecks(page, found, sentence) {
  await waitAnnounced(page);
  const view = await resultInView(page);
  check(found, view.summary === sentence, `the sentence is ${JSON.stringify(view.summary)}, ` +
        `not ${JSON.stringify(sentence)}`);
  check(found, view.inView, "the result is not in view after the run");
  check(found, view.focused, "the focus is not on the result");
  check(found, view.announced === sentence, `announced ${JSON.stringify(view.announced)}`);
  check(found, !view.wide, "the page is wider than the window");
}

// A picture of one pixel, and facts that the listing is to give.
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
const FACTS = {
  "TRT00.SV1": {date: "1950-03-01", towns: [{}, {}, {}], companies: [
    {slot: 0, name: "Gradlow Transport", name_kind: "custom", president: "A. Player", president_kind: "custom",
     money: 123456, loan: 50000, colour: "red", founded: 1950, player: true},
    {slot: 1, name: null, name_kind: null, president: null, president_kind: null, money: -5000, loan: 0,
     colour: "blue", founded: 1951, player: false}]},
  "TRT01.SV1": {date: "2051-12-31", companies: [],
                problems: [{code: "trailing", text: "Unknown data behind the TTDPatch chunks"}, "A plain problem"]},
};

// Runs in the page: the program as it is, but its help names --map, --map
// writes `png` for each savegame, and the listing's JSON gains `facts`.
function standIn([png, facts]) {
  const real = window.createGradlow;
  window.createGradlow = (options) => {
    const pageOut = options.stdout;
    let held = null;
    options.stdout = (byte) => (held ? held.push(byte) : pageOut(byte));
    return real(options).then((program) => {
      const callMain = program.callMain;
      const say = (text) => new TextEncoder().encode(text).forEach(pageOut);
      program.callMain = (args) => {
        if (args[0] === "--map") {
          const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
          for (const name of args.slice(1, args.indexOf("-o"))) {
            const out = `maps/${name.replace(/\.[^.]*$/, "")}.png`;
            program.FS.writeFile(out, bytes);
            say(`Saving as "${out}"... done.\n`);
          }
          return 0;
        }
        if (args[0] !== "-l" && args[0] !== "-h") return callMain(args);
        held = [];
        const status = callMain(args);
        let text = new TextDecoder().decode(new Uint8Array(held));
        held = null;
        if (args[0] === "-h") text += "  --map FILE...\n";
        else {
          text = text.split("\n").map((line) => {
            if (line === "") return line;
            const entry = JSON.parse(line);
            return JSON.stringify(Object.assign(entry, facts[entry.file] || {}));
          }).join("\n");
        }
        say(text);
        return status;
      };
      return program;
    });
  };
}

function journeys(f, program, work) {
  const native = (what, files, runs, dirs) => runNative(program, work, what, files, runs, dirs);
  const makesMaps = /(^|\s)--map\b/.test(latin1(spawnSync(program, ["-h"]).stdout));
  return [
    {what: "choose one savegame and decode it", slug: "decode", run: async (page, found) => {
      const started = Date.now();
      await page.setInputFiles("input[type=file]", fileList({"TRT00.SV1": f.sample}));
      await waitFor(page, "runs", 1);
      await resultChecks(page, found, "Saved Gradlow Sample Game.big");
      const web = await shown(page, work, "journey-decode", started);
      const nat = native("journey-decode", {"TRT00.SV1": f.sample}, [["TRT00.SV1", "decoded/"]], ["decoded"]);
      found.push(...differences(nat, web));
      const card = await page.evaluate(() => {
        const box = document.querySelector("#cards li.card");
        return {kind: box.dataset.kind, title: box.querySelector("h3").textContent,
                command: box.querySelector(".cmd").textContent, open: document.getElementById("transcript-box").open};
      });
      check(found, card.kind === "savegame" && card.title === "Gradlow Sample Game", `card ${JSON.stringify(card)}`);
      check(found, card.command === "mkdir -p decoded && gradlow TRT00.SV1 decoded/", `command ${card.command}`);
      check(found, !card.open, "the transcript is open after a run that worked");
      console.log(`     from choosing the file to the download offered: ${web.ms} ms in the page`);
    }},
    {what: "choose a folder of 20 games: 20 cards, decoded in one go, one zip", slug: "folder",
     run: async (page, found) => {
      const started = Date.now();
      await page.setInputFiles("input[type=file]", fileList(f.folder));
      await waitFor(page, "listed", 1);
      const listedMs = Date.now() - started;
      const names = Object.keys(f.folder).sort();
      const listing = native("journey-folder-list", f.folder, [["-l", "--json", ...names]]);
      const titles = jsonLines(listing.stdout).map((entry) => entry.title);
      const cards = await page.evaluate(() => Array.from(document.querySelectorAll("#cards li.card")).map((li) => ({
        title: li.querySelector("h3").textContent,
        date: li.querySelector(".facts") ? li.querySelector(".facts").dataset.date : undefined,
        companies: li.querySelectorAll(".companies li").length,
      })));
      check(found, JSON.stringify(cards.map((c) => c.title)) === JSON.stringify(titles),
            `cards ${JSON.stringify(cards)}`);
      // The game's facts, where the listing gives them.
      jsonLines(listing.stdout).forEach((entry, i) => {
        if (!cards[i]) return;
        if (entry.date) check(found, cards[i].date === entry.date, `${entry.file}: date ${cards[i].date}`);
        if (Array.isArray(entry.companies)) {
          check(found, cards[i].companies === entry.companies.length, `${entry.file}: ${cards[i].companies} companies`);
        }
      });
      check(found, (await counter(page, "runs")) === 0, "a job ran with several files chosen");
      console.log(`     20 cards ${await counter(page, "listedMs")} ms after choosing in the page, ` +
                  `${listedMs} ms through the browser driver`);
      await press(page, "decode");
      await resultChecks(page, found, "Ran 20 jobs: 20 files saved");
      const web = await shown(page, work, "journey-folder", Date.now(), 3);
      const nat = native("journey-folder", f.folder, names.map((name) => [name, "decoded/"]), ["decoded"]);
      found.push(...differences(nat, web));
      // The zip, read by Python's zipfile.
      const [download] = await Promise.all([page.waitForEvent("download"), page.click("#zip")]);
      const zipped = path.join(scratch(work, "journey-folder-zip"), "all.zip");
      await download.saveAs(zipped);
      const unpacked = scratch(work, "journey-folder-unzipped");
      const read = spawnSync("python3", ["-c", "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n" +
        "assert z.testzip() is None\nassert all(i.compress_type == zipfile.ZIP_STORED for i in z.infolist())\n" +
        "z.extractall(sys.argv[2])", zipped, unpacked], {encoding: "utf8"});
      check(found, read.status === 0, `zipfile: ${read.stderr}`);
      const expected = byName(nat.outputs);
      const inZip = read.status === 0 ? fs.readdirSync(unpacked).sort() : [];
      check(found, JSON.stringify(inZip) === JSON.stringify(Object.keys(expected).sort()),
            `zip holds ${JSON.stringify(inZip)}`);
      for (const name of inZip) {
        check(found, expected[name] && Buffer.compare(fs.readFileSync(path.join(unpacked, name)), expected[name]) === 0,
              `zip entry ${name} differs`);
      }
    }},
    {what: "encode a bare file into the slot of a chosen savegame", slug: "encode-slot", run: async (page, found) => {
      const files = {"TRT03.SV1": f.sample, "Gradlow Sample Game.big": f.otherGame};
      await page.setInputFiles("input[type=file]", fileList(files));
      await waitFor(page, "listed", 1);
      await press(page, "encode", "Gradlow Sample Game.big");
      await resultChecks(page, found, "Saved TRT03.SV1");
      const web = await shown(page, work, "journey-encode-slot");
      found.push(...differences(native("journey-encode-slot", files, [["Gradlow Sample Game.big"]]), web));
    }},
    {what: "encode into the slot of a game that is the same: unchanged", slug: "encode-same",
     run: async (page, found) => {
      const files = {"TRT03.SV1": f.sample, "Gradlow Sample Game.big": f.sampleBig};
      await page.setInputFiles("input[type=file]", fileList(files));
      await waitFor(page, "listed", 1);
      await press(page, "encode", "Gradlow Sample Game.big");
      await resultChecks(page, found, "Saved TRT03.SV1: unchanged, it was already correct");
      const web = await shown(page, work, "journey-encode-same");
      found.push(...differences(native("journey-encode-same", files, [["Gradlow Sample Game.big"]]), web));
      const said = await page.evaluate(() => document.getElementById("outputs").textContent);
      check(found, said.includes("TRT03.SV1") && said.includes("unchanged: it was already correct"),
            `the outputs say ${JSON.stringify(said)}`);
    }},
    {what: "encode with the player's choices: title, letter, extension, -m", slug: "choices",
     run: async (page, found) => {
      const files = {"Gradlow Sample Game.big": f.otherGame};
      await page.setInputFiles("input[type=file]", fileList(files));
      await waitFor(page, "runs", 1);
      await page.click("#choices > summary");
      await page.fill("#title", "Old \"Times\"");
      await page.selectOption("#letter", "-trc");
      await page.selectOption("#extension", "-sv2");
      await page.check("#max");
      await press(page, "encode", "Gradlow Sample Game.big");
      await resultChecks(page, found, "Saved TRC00.SV2");
      const args = ["Gradlow Sample Game.big", "-title", 'Old "Times"', "-m", "-trc", "-sv2"];
      const nat = native("journey-choices", files, [args]);
      found.push(...unexpected(nat, [0, "TRC00.SV2"]), ...differences(nat, await shown(page, work, "journey-choices")));
      const command = await page.evaluate(() => document.querySelector("#cards li.card .cmd").textContent);
      check(found, command === "gradlow 'Gradlow Sample Game.big' -title 'Old \"Times\"' -m -trc -sv2",
            `command ${command}`);
    }},
    {what: "repair a damaged game", slug: "repair", run: async (page, found) => {
      const files = {"TRT00.SV1": wrongFileChecksum(f.sample)};
      await page.setInputFiles("input[type=file]", fileList(files));
      await waitFor(page, "runs", 1);
      const failed = await page.evaluate(() => ({
        open: document.getElementById("transcript-box").open,
        damaged: document.querySelector("#cards li.card").classList.contains("damaged"),
        problems: document.querySelector("#cards li.card .problems").textContent,
      }));
      check(found, failed.open, "the transcript is folded after a failure");
      check(found, failed.damaged && failed.problems.includes("file checksum is wrong"),
            `the card shows ${JSON.stringify(failed)}`);
      found.push(...differences(native("journey-repair-decode", files, [["TRT00.SV1", "decoded/"]], ["decoded"]),
                                await shown(page, work, "journey-repair-decode")));
      await press(page, "repair", "TRT00.SV1");
      await resultChecks(page, found, "Repaired the file checksum of TRT00.SV1");
      const nat = native("journey-repair", files, [["-c", "TRT00.SV1"]]);
      found.push(...unexpected(nat, [0, "TRT00.SV1"]), ...differences(nat, await shown(page, work, "journey-repair")));
    }},
    {what: makesMaps ? "a map download" : "no map button while the program makes no maps", slug: "map",
     run: async (page, found) => {
      const files = {"TRT00.SV1": f.sample, "TRT01.SV1": f.accented};
      await page.setInputFiles("input[type=file]", fileList(files));
      await waitFor(page, "listed", 1);
      const buttons = await page.$$("button[data-job=map]");
      if (!makesMaps) {
        check(found, buttons.length === 0, "a map button for a program without maps");
        return;
      }
      const pictures = await page.evaluate(() => Array.from(document.querySelectorAll("#cards img"))
        .map((img) => img.complete && img.naturalWidth > 0));
      check(found, pictures.length === 2 && pictures.every(Boolean), `map pictures on the cards: ${pictures}`);
      await press(page, "map", "TRT00.SV1");
      const nat = native("journey-map", files, [["--map", "TRT00.SV1", "-o", "maps/"]], ["maps"]);
      found.push(...differences(nat, await shown(page, work, "journey-map")));
    }},
    {what: "the game's facts and maps on the cards, from a stand-in for the coming listing keys and --map",
     slug: "facts", run: async (page, found) => {
      await page.evaluate(standIn, [PNG, FACTS]);
      const files = {"TRT00.SV1": f.sample, "TRT01.SV1": f.accented, "notes.txt": f.notes};
      await page.setInputFiles("input[type=file]", fileList(files));
      await waitFor(page, "listed", 1);
      const cards = await page.evaluate(() => Array.from(document.querySelectorAll("#cards li.card")).map((li) => ({
        text: li.textContent, damaged: li.classList.contains("damaged"),
        map: Array.from(li.querySelectorAll("img")).map((img) => img.complete && img.naturalWidth === 1 &&
                                                        img.alt.startsWith("Map of ")),
        buttons: Array.from(li.querySelectorAll("button")).map((b) => b.dataset.job),
      })));
      check(found, cards[0].text.includes("1 March 1950") && cards[1].text.includes("31 December 2051"),
            "the dates are not on the cards");
      check(found, cards[0].text.includes("Gradlow Transport (you): \u00a3123,456, loan \u00a350,000") &&
            cards[0].text.includes("Company 2: -\u00a35,000") && cards[0].text.includes("3 towns"),
            `the companies are not on the card: ${cards[0].text}`);
      check(found, cards[1].damaged && cards[1].text.includes("Unknown data behind the TTDPatch chunks") &&
            cards[1].text.includes("A plain problem"), "a problem is not in words");
      check(found, JSON.stringify(cards.map((c) => c.map)) === "[[true],[true],[]]", `maps ${JSON.stringify(cards)}`);
      check(found, cards[0].buttons.includes("map") && !cards[2].buttons.includes("map"), "map buttons");
      await page.click("#show-table");
      await page.click("#listing th[data-key=date] button");
      await page.click("#listing th[data-key=date] button");
      const order = await page.evaluate(() => Array.from(document.querySelectorAll("#listing tbody tr"))
        .map((tr) => tr.dataset.file));
      check(found, JSON.stringify(order) === JSON.stringify(["TRT01.SV1", "TRT00.SV1", "notes.txt"]),
            `by date, down: ${JSON.stringify(order)}`);
      await page.click("#show-cards");
      await press(page, "map", "TRT00.SV1");
      const web = await shown(page, work, "journey-facts");
      check(found, JSON.stringify(Object.keys(web.outputs)) === '["TRT00.png"]' &&
            Buffer.compare(web.outputs["TRT00.png"], Buffer.from(PNG, "base64")) === 0,
            `the map download: ${JSON.stringify(Object.keys(web.outputs))}`);
      const command = await page.evaluate(() => document.querySelector("#cards li.card .cmd").textContent);
      check(found, command === "mkdir -p maps && gradlow --map TRT00.SV1 -o maps/", `command ${command}`);
    }},
    {what: "the listing as a table, sorted", slug: "table", run: async (page, found) => {
      const files = {"TRT00.SV1": f.accented, "TRT01.SV1": f.sample, "TRT02.SV1": f.folder["TRT07.SV1"],
                     "TRT03.SV1": wrongFileChecksum(f.sample), "notes.txt": f.notes,
                     "Gradlow Sample Game.big": f.sampleBig};
      await page.setInputFiles("input[type=file]", fileList(files));
      await waitFor(page, "listed", 1);
      await page.click("#show-table");
      const names = Object.keys(files).sort();
      const listing = jsonLines(native("journey-table", files, [["-l", "--json", ...names]]).stdout);
      const rows = () => page.evaluate(() => Array.from(document.querySelectorAll("#listing tbody tr"))
        .map((tr) => ({file: tr.dataset.file, damaged: tr.classList.contains("damaged"),
                       cells: Array.from(tr.cells).map((td) => td.textContent)})));
      // By title, the rows without one last; then the other way round.
      const titled = listing.filter((e) => e.title).sort((a, b) => (a.title < b.title ? -1 : a.title > b.title ? 1 : 0));
      const order = [...titled, ...listing.filter((e) => !e.title)].map((e) => e.file);
      await page.click("#listing th[data-key=title] button");
      let got = await rows();
      check(found, JSON.stringify(got.map((r) => r.file)) === JSON.stringify(order),
            `by title: ${JSON.stringify(got.map((r) => r.file))}, not ${JSON.stringify(order)}`);
      for (const row of got) {
        const entry = listing.find((e) => e.file === row.file);
        const bad = entry.kind !== "savegame" && entry.kind !== "bare" || entry.file_checksum === "bad" ||
          entry.complete === false || (entry.problems || []).length > 0;
        check(found, row.damaged === bad, `${row.file} marked ${row.damaged ? "damaged" : "whole"}`);
        check(found, row.cells[1] === (entry.title || ""), `${row.file}: title ${row.cells[1]}`);
        if (entry.date) check(found, row.cells[2] !== "", `${row.file}: no date`);
      }
      check(found, got.find((r) => r.file === "TRT03.SV1").cells[7].includes("file checksum is wrong"),
            "the damaged game's problem is not in words");
      await page.click("#listing th[data-key=title] button");
      got = await rows();
      const down = [...titled.reverse(), ...listing.filter((e) => !e.title)].map((e) => e.file);
      check(found, JSON.stringify(got.map((r) => r.file)) === JSON.stringify(down),
            `by title, down: ${JSON.stringify(got.map((r) => r.file))}`);
      const sorted = await page.getAttribute("#listing th[data-key=title]", "aria-sort");
      check(found, sorted === "descending", `aria-sort ${sorted}`);
      await page.click("#listing th[data-key=file] button");
      got = await rows();
      check(found, JSON.stringify(got.map((r) => r.file)) === JSON.stringify(names), "by file");
    }},
    {what: "a text file", slug: "text-file", run: async (page, found) => {
      await page.setInputFiles("input[type=file]", fileList({"notes.txt": f.notes}));
      await waitFor(page, "runs", 1);
      await resultChecks(page, found, "This is not a savegame gradlow knows");
      const open = await page.evaluate(() => document.getElementById("transcript-box").open);
      check(found, open, "the transcript is folded after a failure");
      found.push(...differences(native("journey-text", {"notes.txt": f.notes}, [["notes.txt"]]),
                                await shown(page, work, "journey-text")));
    }},
    {what: "the phone size", slug: "phone", viewport: PHONE, run: async (page, found) => {
      const target = await page.evaluate(() => {
        const box = document.getElementById("pick").getBoundingClientRect();
        return {height: box.height, width: box.width, nothing: ["games", "result"].every((id) => document.getElementById(id).hidden)};
      });
      check(found, target.height >= 44 && target.width >= 200, `the file target is ${target.width}x${target.height}`);
      check(found, target.nothing, "empty parts shown before any file");
      await page.setInputFiles("input[type=file]", fileList({"TRT00.SV1": f.sample}));
      await waitFor(page, "runs", 1);
      await resultChecks(page, found, "Saved Gradlow Sample Game.big");
      found.push(...differences(native("journey-phone", {"TRT00.SV1": f.sample}, [["TRT00.SV1", "decoded/"]],
                                       ["decoded"]), await shown(page, work, "journey-phone")));
      await page.setViewportSize({width: 360, height: 740});
      check(found, !(await resultInView(page)).wide, "the page is wider than 360 px");
      await page.setViewportSize(PHONE);
    }},
    {what: "drop a file anywhere on the page", slug: "drop", run: async (page, found) => {
      const transfer = await page.evaluateHandle(([name, bytes]) => {
        const data = new DataTransfer();
        data.items.add(new File([new Uint8Array(bytes)], name));
        return data;
      }, ["Gradlow Sample Game.big", Array.from(f.sampleBig)]);
      await page.dispatchEvent("h1", "dragenter", {dataTransfer: transfer});
      const state = await page.evaluate(() => getComputedStyle(document.getElementById("drop-state")).display);
      check(found, state !== "none", "no drop state shown");
      await page.dispatchEvent("h1", "drop", {dataTransfer: transfer});
      await waitFor(page, "runs", 1);
      await resultChecks(page, found, "Saved TRT00.SV1");
      found.push(...differences(native("journey-drop", {"Gradlow Sample Game.big": f.sampleBig},
                                       [["Gradlow Sample Game.big"]]), await shown(page, work, "journey-drop")));
    }},
    {what: "the keyboard alone", slug: "keyboard", run: async (page, found) => {
      // Tab to the file button, choose with Enter, tab to a job and press Space.
      const focusOn = async (test, what) => {
        for (let i = 0; i < 80; i++) {
          await page.keyboard.press("Tab");
          if (await page.evaluate(test)) return true;
        }
        found.push(`Tab never reached ${what}`);
        return false;
      };
      // The driver intercepts the chooser only once it has told the browser
      // to, which takes a round trip of its own: ask before tabbing, so that
      // the Enter never comes first and opens an unseen native chooser.
      const chooserShown = page.waitForEvent("filechooser");
      chooserShown.catch(() => {});  // reported through the await below, or moot when Tab fails
      if (!(await focusOn(() => document.activeElement.id === "picker", "the file button"))) return;
      const [chooser] = await Promise.all([chooserShown, page.keyboard.press("Enter")]);
      await chooser.setFiles(fileList({"TRT03.SV1": f.sample, "Gradlow Sample Game.big": f.otherGame}));
      await waitFor(page, "listed", 1);
      const visible = await page.evaluate(() => {
        const e = document.activeElement;
        return getComputedStyle(e).outlineStyle !== "none" || getComputedStyle(e.parentNode).outlineStyle !== "none";
      });
      check(found, visible, "the focus is not visible");
      if (!(await focusOn(() => document.activeElement.dataset.job === "encode" &&
                               document.activeElement.closest("li.card") !== null, "the Encode button"))) return;
      await page.keyboard.press(" ");
      await waitFor(page, "runs", 1);
      await resultChecks(page, found, "Saved TRT03.SV1");
      const files = {"TRT03.SV1": f.sample, "Gradlow Sample Game.big": f.otherGame};
      found.push(...differences(native("journey-keyboard", files, [["Gradlow Sample Game.big"]]),
                                await shown(page, work, "journey-keyboard")));
    }},
  ];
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
  const shots = args.screenshots ? path.resolve(args.screenshots) : null;
  if (shots) {
    fs.rmSync(shots, {recursive: true, force: true});
    fs.mkdirSync(shots, {recursive: true});
  }
  // The page alone in a folder.
  const alone = scratch(work, "page");
  fs.copyFileSync(args.page, path.join(alone, "gradlow.html"));
  const pageUrl = pathToFileURL(path.join(alone, "gradlow.html")).href;
  const server = await serve(path.join(alone, "gradlow.html"));
  const servedUrl = `http://127.0.0.1:${server.address().port}/gradlow.html`;
  console.log(`     the page: ${fs.statSync(args.page).size} bytes`);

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
  const context = await browser.newContext({acceptDownloads: true, viewport: DESKTOP});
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

  const wanted = (what) => !args.only || what.includes(args.only);
  for (const c of cases(fixtures).filter((c) => wanted(c.what))) {
    const slug = c.what.replace(/[^a-z0-9]+/gi, "-");
    const input = Object.keys(c.files).sort()[0];
    const nativeArgs = c.args || (c.options ? c.options.split(" ") : []);
    const dirs = (c.native || []).includes("decoded/") ? ["decoded"] : [];
    problems.length = 0;
    await page.goto(c.served ? servedUrl : pageUrl);
    const started = Date.now();
    await choose(page, c.files, c.options);
    if (c.press) {
      await waitFor(page, "listed", 1);
      if (c.press[0] === "advanced") {
        await page.click("#run");
        await waitFor(page, "runs", 1);
      } else {
        await press(page, c.press[0], c.press[1]);
      }
    } else {
      await waitFor(page, "runs", 1);
    }
    let web = await shown(page, work, slug, started);
    let native = runNative(args.program, work, slug, c.files, [c.native || [input, ...nativeArgs]], dirs);
    const fields = c.together ? ["combined", "status"] : undefined;
    let found = unexpected(native, c.expect).concat(differences(native, web, fields));
    if (c.sentence !== undefined && web.summary !== c.sentence) found.push(`the sentence is ${JSON.stringify(web.summary)}`);
    if (c.again !== undefined) {
      // Typed and run with the keyboard, then the button once more.
      await page.click("#advanced > summary");
      await page.fill("#options", c.again);
      await page.press("#options", "Enter");
      await waitFor(page, "runs", 2);
      await page.click("#run");
      await waitFor(page, "runs", 3);
      web = await shown(page, work, `${slug}-again`, Date.now());
      native = runNative(args.program, work, `${slug}-again`, c.files, [[input, ...c.again.split(" ")]]);
      found = found.concat(unexpected(native, c.expectAgain), differences(native, web));
    }
    if (c.timed) {
      console.log(`     from choosing the file to the download offered: ${web.ms} ms in the page, ` +
                  `${web.downloaded} ms to the download through the browser driver`);
    }
    report(found.length === 0 && problems.length === 0, c.what, found.concat(problems));
  }

  for (const j of journeys(fixtures, args.program, work).filter((j) => wanted(j.what))) {
    problems.length = 0;
    const found = [];
    await page.setViewportSize(j.viewport || DESKTOP);
    await page.goto(pageUrl);
    try {
      await j.run(page, found);
      found.push(...(await accessibility(page)));
      await screenshots(page, shots, j.slug);
    } catch (error) {
      found.push(`stopped: ${error.message.split("\n")[0]} ${(error.stack || "").split("\n").find((l) => l.includes("run_web")) || ""}`);
    }
    await page.setViewportSize(DESKTOP);
    report(found.length === 0 && problems.length === 0, `journey: ${j.what}`, found.concat(problems));
  }

  // The page before anything was chosen shows nothing empty and passes axe.
  await page.goto(pageUrl);
  const empty = await page.evaluate(() => ["games", "result"].filter((id) => !document.getElementById(id).hidden));
  const emptyAxe = await accessibility(page);
  report(empty.length === 0 && emptyAxe.length === 0, "the page before any file: nothing empty, accessible",
         [`shown: ${empty.join(", ")}`, ...emptyAxe]);
  await screenshots(page, shots, "start");

  // A name that the program cannot be given is refused before any run.
  await page.goto(pageUrl);
  await choose(page, {"\u0108ambro.SV1": fixtures.sample});
  await page.waitForSelector("#problem:not(:empty)");
  const refusal = await page.evaluate(() => ({
    text: document.getElementById("problem").textContent,
    runs: document.body.dataset.runs,
  }));
  report(refusal.runs === undefined && refusal.text.includes("\u0108ambro.SV1") && refusal.text.includes("Latin-1"),
         "a name outside Latin-1 is refused", [JSON.stringify(refusal)]);

  const foreign = requests.filter((url) => url !== pageUrl && url !== servedUrl && !url.startsWith("blob:") &&
                                           !url.startsWith("data:"));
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
