// Wavory's page: the settings panel, the pictures, the canvas and the frame loop around
// the saver core (wavory.js / wavory.wasm, functions named Web... in WebMain.cpp).
//
// Settings are the desktop's sixteen, under their registry names: the panel is built
// from the core's settings table, values persist in localStorage under those names, and
// a share link carries them in the address (?Flag+Scale=80&Spin+State=4). The core reads
// them when it starts, as the saver does, so every change restarts it.
//
// Deterministic mode (?seed=7&frameMs=16&frames=300&size=640x480, plus settings in the
// address only): the core's clock is scripted exactly as `wavory --record` drives it,
// one frame per animation frame; when the last frame is shown, <html data-wavory-done>
// is set and the canvas equals the recording's last frame.
'use strict';

(function () {
  const DATA = '/wavory/';  // the data folder in the module's file system
  const FLAGS = '/wavory/Flags/';
  const YOURS = '/wavory/Yours/';
  const DESKTOP = '/wavory/Desktop/';
  const MAX_FILE_BYTES = 64 * 1024 * 1024;
  const MAX_DECODED_SIDE = 16384;
  const FLAG_SIDE = 2048;        // an own flag is scaled down to this longest side
  const BACKGROUND_SIDE = 4096;  // and a background or desktop picture to this one
  const MAX_DPR = 2;
  const MAX_PIXELS = 3840 * 2160;

  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d', { alpha: false, desynchronized: true });
  const notes = document.getElementById('notes');
  const panel = document.getElementById('panel');

  const state = {
    table: [],          // the core's settings table
    byName: new Map(),
    values: {},         // registry name -> number or text
    scripted: null,     // { seed, frameMs, frames, width, height } in deterministic mode
    frame: 0,
    running: false,
    paused: false,
    width: 0, height: 0,
    image: null,        // ImageData over the core's window buffer
    desktopPath: '',
    timers: new Map(),
    imagePtr: 0,
    fps: { frames: 0, step: 0, paint: 0 },  // the page's own timing, for the benchmark
  };
  window.wavoryState = state;

  // ------------------------------------------------------------------ notes
  function note(text, kind) {
    const p = document.createElement('p');
    if (kind === 'error') p.className = 'error';
    p.textContent = text;
    const close = document.createElement('button');
    close.type = 'button';
    close.textContent = 'OK';
    close.setAttribute('aria-label', 'Dismiss this note');
    close.addEventListener('click', () => p.remove());
    p.appendChild(close);
    notes.appendChild(p);
    if (kind !== 'error' && kind !== 'sticky') setTimeout(() => p.remove(), 12000);
    return p;
  }

  // ------------------------------------------------------------------ core access
  function cstr(text) {
    const bytes = Module.lengthBytesUTF8(text) + 1;
    const ptr = Module._malloc(bytes);
    Module.stringToUTF8(text, ptr, bytes);
    return ptr;
  }
  function withStrings(texts, fn) {
    const ptrs = texts.map(cstr);
    try { return fn(...ptrs); } finally { ptrs.forEach((p) => Module._free(p)); }
  }
  const core = {
    setSetting: (name, value, isText) => withStrings([name, String(value)], (n, v) => Module._WebSetSetting(n, v, isText ? 1 : 0)),
    start: (w, h, scripted, seed, desktop) => withStrings([desktop || ''], (d) => Module._WebStart(w, h, scripted ? 1 : 0, seed >>> 0, d)),
    checkFlag: (path) => withStrings([path], (p) => Module._WebCheckFlag(p)),
    checkBitmap: (path) => withStrings([path], (p) => Module._WebCheckBitmap(p)),
    text: (ptr) => Module.UTF8ToString(ptr),
  };

  function fileExists(path) {
    try { return Module.FS.analyzePath(path).exists; } catch (e) { return false; }
  }
  function listPictures(folder) {
    try {
      return Module.FS.readdir(folder).filter((n) => /\.bmp$/i.test(n)).sort();
    } catch (e) { return []; }
  }

  // ------------------------------------------------------------------ names of flags
  let regionNames = null;
  try { regionNames = new Intl.DisplayNames(['en'], { type: 'region' }); } catch (e) { regionNames = null; }
  function pictureName(path) {
    if (!path) return '(none)';
    const file = path.slice(path.lastIndexOf('/') + 1);
    if (path.startsWith(FLAGS)) {
      const code = file.replace(/\.bmp$/i, '');
      let name = '';
      const region = code === 'uk' ? 'GB' : code.toUpperCase();
      if (regionNames && /^[a-z]{2}$/.test(code)) {
        try { name = regionNames.of(region); } catch (e) { name = ''; }
      }
      return name && name !== region ? name + ' (' + code + ')' : code;
    }
    if (path.startsWith(YOURS)) return 'your picture: ' + file.replace(/\.bmp$/i, '');
    return file;
  }

  // ------------------------------------------------------------------ settings values
  function inRange(row, value) {
    if (row.text) return typeof value === 'string';
    return Number.isInteger(value) && value >= row.low && value <= row.high;
  }
  // A text from the address or the store as this setting's value, or undefined.
  function parseValue(row, text) {
    if (row.text) {
      if (text === '' ) return '';
      // Only pictures this page holds: the bundled flags, and this visit's own pictures.
      if (text.length > 259 || !(text.startsWith(FLAGS) || text.startsWith(YOURS))) return undefined;
      return text;
    }
    if (!/^-?\d{1,10}$/.test(text)) return undefined;
    const n = Number(text);
    return inRange(row, n) ? n : undefined;
  }
  function defaults() {
    const v = {};
    for (const row of state.table) v[row.name] = row.text ? (row.defaultText ? DATA + row.defaultText : '') : row.default;
    return v;
  }
  function storeGet(name) {
    try { return localStorage.getItem(name); } catch (e) { return null; }
  }
  function storeSet(name, value) {
    try { localStorage.setItem(name, String(value)); } catch (e) { /* private mode: this visit only */ }
  }
  function save(name) {
    if (!state.scripted) storeSet(name, state.values[name]);
  }

  function loadValues() {
    const values = defaults();
    const ignored = [];
    if (!state.scripted) {
      for (const row of state.table) {
        const text = storeGet(row.name);
        if (text === null) continue;
        const v = parseValue(row, text);
        if (v === undefined) ignored.push(row.name + '=' + text + ' (stored)');
        else values[row.name] = v;
      }
    }
    const params = new URLSearchParams(location.search);
    const modeKeys = new Set(['seed', 'frameMs', 'frames', 'size']);
    for (const [key, text] of params) {
      if (modeKeys.has(key)) continue;
      const row = state.byName.get(key);
      if (!row) { ignored.push('"' + key + '" (not a setting)'); continue; }
      const v = parseValue(row, text);
      if (v === undefined) ignored.push(key + '=' + text + ' (outside ' + (row.text ? 'the pictures of this page' : row.low + ' to ' + row.high) + ')');
      else values[key] = v;
    }
    state.values = values;
    if (!state.scripted) {
      for (const [key] of params) if (state.byName.has(key)) save(key);
    }
    if (ignored.length) note('Ignored: ' + ignored.join(', ') + '.', 'sticky');
  }

  // Pictures of an earlier visit are gone (they never leave the browser): the defaults
  // stand in, and the page says so.
  function checkPictures() {
    const flag = state.values['Flag Image'];
    if (flag && !fileExists(flag)) {
      note('The flag picture ' + pictureName(flag) + ' is not here any more (pictures you add stay for one visit); showing the default flag.');
      state.values['Flag Image'] = defaults()['Flag Image'];
      save('Flag Image');
    } else if (flag && !core.checkFlag(flag)) {
      note('Failed to load flag image: \'' + pictureName(flag) + '\'; showing the default flag.');
      state.values['Flag Image'] = defaults()['Flag Image'];
      save('Flag Image');
    }
    const bitmap = state.values['Bitmap File'];
    if (bitmap && !fileExists(bitmap)) {
      note('The background picture ' + pictureName(bitmap) + ' is not here any more; no background picture.');
      state.values['Bitmap File'] = '';
      save('Bitmap File');
    } else if (bitmap && !core.checkBitmap(bitmap)) {
      note('Failed to load bitmap: \'' + pictureName(bitmap) + '\'; no background picture.');
      state.values['Bitmap File'] = '';
      save('Bitmap File');
    }
  }

  function parseMode() {
    const p = new URLSearchParams(location.search);
    if (!p.has('seed') && !p.has('frames') && !p.has('frameMs') && !p.has('size')) return null;
    const int = (name, fallback, low, high) => {
      if (!p.has(name)) return fallback;
      const t = p.get(name);
      const n = /^\d{1,10}$/.test(t) ? Number(t) : NaN;
      if (!(n >= low && n <= high)) { note('Ignored ' + name + '=' + t + ' (' + low + ' to ' + high + ').', 'sticky'); return fallback; }
      return n;
    };
    let width = 1024, height = 768;
    if (p.has('size')) {
      const m = /^(\d{1,5})[xX](\d{1,5})$/.exec(p.get('size'));
      if (m && +m[1] >= 1 && +m[2] >= 1 && +m[1] * +m[2] <= MAX_PIXELS) { width = +m[1]; height = +m[2]; }
      else note('Ignored size=' + p.get('size') + ' (WxH, at most ' + MAX_PIXELS + ' pixels).', 'sticky');
    }
    const frameMs = int('frameMs', 16, 1, 60000);
    return { seed: int('seed', 0, 0, 4294967295), frameMs, frames: int('frames', Math.ceil(5000 / frameMs), 1, 1000000), width, height };
  }

  // ------------------------------------------------------------------ sizing
  function liveSize() {
    const dpr = Math.min(window.devicePixelRatio || 1, MAX_DPR);
    let w = Math.max(1, Math.round(window.innerWidth * dpr));
    let h = Math.max(1, Math.round(window.innerHeight * dpr));
    if (w * h > MAX_PIXELS) {
      const k = Math.sqrt(MAX_PIXELS / (w * h));
      w = Math.max(1, Math.floor(w * k));
      h = Math.max(1, Math.floor(h * k));
    }
    return [w, h];
  }

  // ------------------------------------------------------------------ the core's run
  function start() {
    Module._WebStop();
    Module._WebClearSettings();
    for (const row of state.table) {
      const v = state.values[row.name];
      // The deterministic mode passes only what the address gives, as a recording passes
      // only its --set values over an empty store.
      if (state.scripted && !new URLSearchParams(location.search).has(row.name)) continue;
      core.setSetting(row.name, v, row.text);
    }
    const [w, h] = state.scripted ? [state.scripted.width, state.scripted.height] : liveSize();
    state.width = w;
    state.height = h;
    canvas.width = w;
    canvas.height = h;
    state.image = null;
    state.frame = 0;
    const ok = core.start(w, h, !!state.scripted, state.scripted ? state.scripted.seed : 0, state.desktopPath);
    state.running = ok === 1;
    paint();
    if (!state.running) note('Wavory could not start: ' + core.text(Module._WebFailure()) + '.', 'error');
    refreshPanel();
    document.documentElement.dataset.wavoryStarts = String(Number(document.documentElement.dataset.wavoryStarts || 0) + 1);
    document.documentElement.dataset.wavorySize = w + 'x' + h;
  }

  function paint() {
    const ptr = Module._WebWindow();
    if (!ptr) return;
    if (!state.image || state.image.data.buffer !== Module.HEAPU8.buffer || state.imagePtr !== ptr) {
      state.image = new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, ptr, state.width * state.height * 4), state.width, state.height);
      state.imagePtr = ptr;
    }
    const dirty = Module._WebTakeDirty();
    if (!dirty) return;
    const r = Module.HEAP32.subarray(dirty >> 2, (dirty >> 2) + 4);
    context2d.putImageData(state.image, 0, 0, r[0], r[1], r[2], r[3]);
  }

  function tick() {
    requestAnimationFrame(tick);
    if (!state.running || state.paused) return;
    const s = state.scripted;
    if (s && state.frame >= s.frames) return;
    const t0 = performance.now();
    const ran = Module._WebStep(s ? (1000 + state.frame * s.frameMs) >>> 0 : 0);
    if (s && ran) state.frame += 1;
    const t1 = performance.now();
    paint();
    const t2 = performance.now();
    const f = state.fps;
    f.frames += 1;
    f.step += t1 - t0;
    f.paint += t2 - t1;
    if (s && state.frame >= s.frames) {
      document.documentElement.dataset.wavoryDone = '1';
    }
    if (s && !ran && state.frame < s.frames) {
      // The core stopped posting frames (it cannot, short of closing): end the run.
      document.documentElement.dataset.wavoryDone = 'stopped';
      state.running = false;
    }
  }

  function setPaused(paused) {
    state.paused = paused;
    Module._WebPause(paused ? 1 : 0);
    const b = document.getElementById('pause');
    b.textContent = paused ? 'Resume' : 'Pause';
    b.setAttribute('aria-pressed', String(paused));
  }

  // ------------------------------------------------------------------ the panel
  // The panel is the dialog's: one group box per group of the core's table, in the
  // table's order, each setting's control as the table names it, with the table's
  // labels, ranges and choices. Two things are the dialog's own layout: "Bitmap Tile" is
  // a pair of radios ("Tile" / "Centre"), and the two speeds whose low end is the fast
  // one carry "+" at that end.
  const TILE_CHOICES = [['Tile', 1], ['Centre', 0]];
  const FAST_AT_LOW = new Set(['Move Speed', 'Spin Speed']);
  const controls = {};  // registry name -> { set(value), enable(on) }
  let uid = 0;

  function el(tag, attrs, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (k === 'class') e.className = v;
      else if (k === 'text') e.textContent = v;
      else e.setAttribute(k, v);
    }
    for (const c of children) if (c) e.appendChild(typeof c === 'string' ? document.createTextNode(c) : c);
    return e;
  }

  function change(name, value) {
    state.values[name] = value;
    save(name);
    start();
  }

  function radios(name, list) {
    const row = state.byName.get(name);
    const set = el('fieldset', { class: 'row', role: 'radiogroup', 'aria-label': row.label });
    const inputs = [];
    for (const [caption, value] of list) {
      const id = 'c' + (++uid);
      const input = el('input', { type: 'radio', id, name: 'r-' + name, value: String(value) });
      input.addEventListener('change', () => { if (input.checked) change(name, value); });
      inputs.push(input);
      set.appendChild(el('span', {}, input, el('label', { for: id, text: caption })));
    }
    controls[name] = {
      set: (v) => inputs.forEach((i) => { i.checked = Number(i.value) === v; }),
      enable: (on) => { set.disabled = !on; },
      row,
    };
    return set;
  }

  function check(name, caption) {
    const id = 'c' + (++uid);
    const input = el('input', { type: 'checkbox', id });
    input.addEventListener('change', () => change(name, input.checked ? 1 : 0));
    const wrap = el('span', {}, input, el('label', { for: id, text: caption || state.byName.get(name).label }));
    controls[name] = {
      set: (v) => { input.checked = v === 1; },
      enable: (on) => { input.disabled = !on; wrap.classList.toggle('disabled', !on); },
    };
    return wrap;
  }

  // A scroll bar of the dialog: low .. high. For the two speeds a low value is fast, so
  // "+" stands at the low end and "-" at the high end, as in the dialog.
  function slider(name, caption, plusMinus) {
    const row = state.byName.get(name);
    const id = 'c' + (++uid);
    const input = el('input', { type: 'range', id, min: String(row.low), max: String(row.high), step: '1' });
    const out = el('output', { for: id });
    input.addEventListener('input', () => { out.textContent = input.value; });
    input.addEventListener('change', () => change(name, Number(input.value)));
    // Page Up and Page Down move by the dialog's page step.
    input.addEventListener('keydown', (e) => {
      if (e.key !== 'PageUp' && e.key !== 'PageDown') return;
      e.preventDefault();
      const v = Math.min(row.high, Math.max(row.low, Number(input.value) + (e.key === 'PageUp' ? row.page : -row.page)));
      input.value = String(v);
      input.dispatchEvent(new Event('change'));
    });
    const label = el('label', { for: id, text: caption || row.label });
    const wrap = el('div', { class: 'slider' }, label,
      el('span', { class: 'quiet', 'aria-hidden': 'true', text: plusMinus ? '+' : '' }), input,
      el('span', { class: 'quiet', 'aria-hidden': 'true', text: plusMinus ? '-' : '' }), out);
    if (plusMinus) input.setAttribute('aria-description', 'lower is faster');
    controls[name] = {
      set: (v) => { input.value = String(v); out.textContent = String(v); },
      enable: (on) => { input.disabled = !on; wrap.classList.toggle('disabled', !on); },
    };
    return wrap;
  }

  function pathRow(name, chooseCaption, onChoose, extra) {
    const id = 'c' + (++uid);
    const shown = el('div', { class: 'path', id, role: 'textbox', 'aria-readonly': 'true', 'aria-label': state.byName.get(name).label + ' picture' });
    const button = el('button', { type: 'button', text: chooseCaption, 'aria-describedby': id });
    button.addEventListener('click', onChoose);
    const wrap = el('div', { class: 'row' }, shown, button, extra);
    controls[name] = {
      set: (v) => { shown.textContent = pictureName(v); shown.title = v; },
      enable: (on) => { button.disabled = !on; wrap.classList.toggle('disabled', !on); if (extra) extra.disabled = !on; },
    };
    return wrap;
  }

  function buildPanel() {
    const root = document.getElementById('settings');
    root.textContent = '';
    const groups = new Map();
    for (const row of state.table) {
      if (!groups.has(row.group)) groups.set(row.group, []);
      groups.get(row.group).push(row);
    }
    for (const [group, rows] of groups) {
      if (group === 'Change') {
        root.appendChild(changeRow(rows));
        continue;
      }
      const box = el('fieldset', {}, el('legend', { text: group }));
      for (const row of rows) {
        if (row.control === 'choice') {
          box.appendChild(radios(row.name, row.choices.map((c, i) => [c, row.low + i])));
          if (row.name === 'Background State') box.appendChild(desktopRow());
        } else if (row.control === 'path') {
          const target = row.name === 'Flag Image' ? 'flag' : 'background';
          const own = el('button', { type: 'button', text: 'Your own picture...' });
          own.addEventListener('click', () => chooseOwnFile(target));
          box.appendChild(pathRow(row.name, 'Browse...', () => openPicker(target), own));
        } else if (row.control === 'switch' && row.name === 'Bitmap Tile') {
          box.appendChild(radios(row.name, TILE_CHOICES.map(([c, v], i) => [i === 0 ? row.label : c, v])));
        } else if (row.control === 'switch') {
          box.appendChild(el('div', { class: 'row' }, check(row.name)));
        } else if (row.control === 'slider') {
          box.appendChild(slider(row.name, row.label, FAST_AT_LOW.has(row.name)));
        }
      }
      root.appendChild(box);
    }
    const actions = el('div', { class: 'row' });
    const randomFlag = el('button', { type: 'button', text: 'Another flag' });
    randomFlag.addEventListener('click', () => {
      const list = listPictures(FLAGS);
      if (!list.length) return;
      change('Flag Image', FLAGS + list[Math.floor(Math.random() * list.length)]);
    });
    actions.appendChild(randomFlag);
    root.appendChild(actions);
  }

  // "Desktop", which a page cannot snapshot, shows a picture of the user's.
  function desktopRow() {
    const button = el('button', { type: 'button', text: 'Desktop picture...' });
    button.addEventListener('click', () => chooseOwnFile('desktop'));
    controls.desktopButton = button;
    return el('div', {},
      el('p', { class: 'quiet', id: 'desktop-note', text: 'A web page cannot see your desktop: "Desktop" shows a picture you choose, a gradient until you do.' }),
      el('div', { class: 'row' }, button));
  }

  // "Change every [n] seconds": the switch and the dialog's digits field, which is
  // limited to its range on entry (the dialog's OK does the same).
  function changeRow(rows) {
    const wrap = el('div', { class: 'row' });
    for (const row of rows) {
      if (row.control === 'switch') {
        wrap.appendChild(check(row.name));
        continue;
      }
      const id = 'c' + (++uid);
      const time = el('input', { type: 'number', id, min: String(row.low), max: String(row.high), step: '1', inputmode: 'numeric', 'aria-label': 'Change every, in seconds' });
      time.addEventListener('change', () => {
        let n = /^\d+$/.test(time.value) ? Number(time.value) : 0;
        n = Math.min(row.high, Math.max(row.low, n));
        time.value = String(n);
        change(row.name, n);
      });
      wrap.append(time, el('label', { for: id, text: row.label }));
      controls[row.name] = {
        set: (v) => { time.value = String(v); },
        enable: (on) => { time.disabled = !on; },
      };
    }
    return wrap;
  }

  // The dialog's enabling rules.
  function refreshPanel() {
    if (!state.table.length || !controls['Flag Image']) return;
    const v = state.values;
    for (const row of state.table) if (controls[row.name]) controls[row.name].set(v[row.name]);
    const bitmap = v['Background State'] === 2;
    for (const n of ['Bitmap File', 'Bitmap Random', 'Bitmap Tile']) controls[n].enable(bitmap);
    const desktop = v['Background State'] === 1;
    controls.desktopButton.disabled = !desktop;
    document.getElementById('desktop-note').classList.toggle('disabled', !desktop);
    const windFixed = v['Wind Random'] === 0;
    controls['Wind Speed'].enable(windFixed);
    controls['Wind Gusty'].enable(windFixed);
    const anyRandom = v['Bitmap Random'] === 1 || v['Flag Random'] === 1 || v['Wind Random'] === 1 ||
      v['Move State'] === 3 || v['Spin State'] === 5;
    controls['Change'].enable(anyRandom);
    controls['Change Time'].enable(anyRandom && v['Change'] === 1);
    // What the running saver shows after its own random choice.
    if (state.running) {
      const now = core.text(Module._WebCurrentFlag());
      controls['Flag Image'].set(v['Flag Random'] === 1 ? now : v['Flag Image']);
    }
  }

  // ------------------------------------------------------------------ the flag picker
  let pickerTarget = 'flag';
  function openPicker(target) {
    pickerTarget = target;
    const dialog = document.getElementById('picker');
    document.getElementById('picker-title').textContent = target === 'flag' ? 'Choose a flag' : 'Choose a background picture';
    const search = document.getElementById('picker-search');
    search.value = '';
    fillPicker('');
    dialog.showModal();
    search.focus();
  }
  function fillPicker(filter) {
    const list = document.getElementById('picker-list');
    list.textContent = '';
    const f = filter.trim().toLowerCase();
    const add = (folder, groupName) => {
      const names = listPictures(folder).map((n) => ({ path: folder + n, label: pictureName(folder + n) }))
        .filter((p) => !f || p.label.toLowerCase().includes(f))
        .sort((a, b) => a.label.localeCompare(b.label));
      if (!names.length) return;
      list.appendChild(el('li', { class: 'group', role: 'presentation', text: groupName }));
      for (const p of names) {
        const b = el('button', { type: 'button', role: 'option', text: p.label, 'data-path': p.path });
        b.addEventListener('click', () => {
          document.getElementById('picker').close();
          choosePicture(p.path);
        });
        list.appendChild(el('li', {}, b));
      }
    };
    add(YOURS, 'Your pictures (this visit)');
    add(FLAGS, 'Flags of the world');
  }
  function choosePicture(path) {
    if (pickerTarget === 'flag') {
      if (!core.checkFlag(path)) { note('Failed to load flag image: \'' + pictureName(path) + '\'', 'error'); return; }
      change('Flag Image', path);
    } else {
      if (!core.checkBitmap(path)) { note('Failed to load bitmap: \'' + pictureName(path) + '\'', 'error'); return; }
      change('Bitmap File', path);
    }
  }

  // ------------------------------------------------------------------ own pictures
  let ownTarget = 'flag';
  function chooseOwnFile(target) {
    ownTarget = target;
    const input = document.getElementById('own-file');
    input.value = '';
    input.click();
  }

  // The browser decodes the picture (any format it knows; the first frame of an
  // animation), drawn over white at most `side` pixels on its longer side, and written
  // for the core as a 24-bit BMP file in this visit's folder.
  async function addPicture(file, target) {
    const name = file.name || 'picture';
    const keep = target === 'flag' ? 'the flag stays as it was' : 'the background stays as it was';
    if (file.size > MAX_FILE_BYTES) {
      note('"' + name + '" is too large (' + Math.round(file.size / 1048576) + ' MB; at most 64 MB): ' + keep + '.', 'error');
      return false;
    }
    let bitmap;
    try {
      bitmap = await createImageBitmap(file);
    } catch (e) {
      note('"' + name + '" is not a picture this browser can open: ' + keep + '.', 'error');
      return false;
    }
    if (bitmap.width < 1 || bitmap.height < 1 || bitmap.width > MAX_DECODED_SIDE || bitmap.height > MAX_DECODED_SIDE) {
      note('"' + name + '" is ' + bitmap.width + ' x ' + bitmap.height + ' pixels, larger than this page takes (' + MAX_DECODED_SIDE + ' a side): ' + keep + '.', 'error');
      bitmap.close();
      return false;
    }
    const side = target === 'flag' ? FLAG_SIDE : BACKGROUND_SIDE;
    const k = Math.min(1, side / Math.max(bitmap.width, bitmap.height));
    const w = Math.max(1, Math.round(bitmap.width * k)), h = Math.max(1, Math.round(bitmap.height * k));
    const work = document.createElement('canvas');
    work.width = w;
    work.height = h;
    const g = work.getContext('2d', { willReadFrequently: true });
    g.fillStyle = '#ffffff';
    g.fillRect(0, 0, w, h);
    g.drawImage(bitmap, 0, 0, w, h);
    bitmap.close();
    const rgba = g.getImageData(0, 0, w, h).data;
    const folder = target === 'desktop' ? DESKTOP : YOURS;
    const base = name.replace(/\.[^.]*$/, '').toLowerCase().replace(/[^a-z0-9_-]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 40) || 'picture';
    let path = folder + base + '.bmp';
    for (let i = 2; fileExists(path); i++) path = folder + base + '-' + i + '.bmp';
    try {
      Module.FS.mkdirTree(folder);
      Module.FS.writeFile(path, bmpFile(rgba, w, h));
    } catch (e) {
      note('There is no room for "' + name + '" in this page: ' + keep + '.', 'error');
      return false;
    }
    const ok = target === 'flag' ? core.checkFlag(path) : core.checkBitmap(path);
    if (!ok) {
      try { Module.FS.unlink(path); } catch (e) { /* already gone */ }
      note('Failed to load ' + (target === 'flag' ? 'flag image' : 'bitmap') + ': \'' + name + '\' (' + keep + ').', 'error');
      return false;
    }
    if (target === 'desktop') {
      state.desktopPath = path;
      start();
    } else if (target === 'flag') {
      change('Flag Image', path);
    } else {
      change('Bitmap File', path);
    }
    return true;
  }

  // 24-bit bottom-up BMP (40-byte header), rows padded to 4 bytes, blue-green-red.
  function bmpFile(rgba, w, h) {
    const pitch = (3 * w + 3) & ~3;
    const size = 54 + pitch * h;
    const out = new Uint8Array(size);
    const v = new DataView(out.buffer);
    out[0] = 0x42; out[1] = 0x4d;
    v.setUint32(2, size, true);
    v.setUint32(10, 54, true);
    v.setUint32(14, 40, true);
    v.setInt32(18, w, true);
    v.setInt32(22, h, true);
    v.setUint16(26, 1, true);
    v.setUint16(28, 24, true);
    v.setUint32(34, pitch * h, true);
    for (let y = 0; y < h; y++) {
      let o = 54 + (h - 1 - y) * pitch, i = y * w * 4;
      for (let x = 0; x < w; x++, i += 4, o += 3) {
        out[o] = rgba[i + 2]; out[o + 1] = rgba[i + 1]; out[o + 2] = rgba[i];
      }
    }
    return out;
  }

  // ------------------------------------------------------------------ share link
  function shareLink() {
    const d = defaults();
    const parts = [];
    let own = false;
    for (const row of state.table) {
      const v = state.values[row.name];
      if (v === d[row.name]) continue;
      if (row.text && String(v).startsWith(YOURS)) { own = true; continue; }
      parts.push(encodeURIComponent(row.name).replace(/%20/g, '+') + '=' + encodeURIComponent(String(v)).replace(/%20/g, '+'));
    }
    const url = location.origin + location.pathname + (parts.length ? '?' + parts.join('&') : '');
    const box = document.getElementById('share-link');
    box.value = url;
    box.select();
    if (own) note('Your own pictures stay in this browser: the link leaves them out.');
    return url;
  }

  // ------------------------------------------------------------------ fullscreen and keys
  let fullscreenAt = 0;
  function toggleFullscreen() {
    if (document.fullscreenElement) { document.exitFullscreen(); return; }
    if (!document.documentElement.requestFullscreen) { note('This browser has no fullscreen mode.'); return; }
    document.documentElement.requestFullscreen().then(() => { fullscreenAt = performance.now(); })
      .catch(() => note('The browser refused fullscreen (it needs a click or a key press).'));
  }
  function leaveFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
  }
  function togglePanel() {
    const hidden = panel.classList.toggle('hidden');
    document.getElementById('panel-toggle').setAttribute('aria-expanded', String(!hidden));
  }
  function typing(target) {
    return target && (target.tagName === 'INPUT' && !['checkbox', 'radio', 'range', 'button'].includes(target.type) ||
      target.tagName === 'TEXTAREA' || target.isContentEditable);
  }
  document.addEventListener('keydown', (e) => {
    if (document.fullscreenElement) { e.preventDefault(); leaveFullscreen(); return; }
    if (typing(e.target) || e.ctrlKey || e.metaKey || e.altKey) return;
    if (document.getElementById('picker').open) return;
    if (e.code === 'Space' || e.key === ' ') { e.preventDefault(); setPaused(!state.paused); }
    else if (e.key === 'f' || e.key === 'F') { e.preventDefault(); toggleFullscreen(); }
    else if (e.key === 'h' || e.key === 'H') { e.preventDefault(); togglePanel(); }
  });
  // As the saver does: in fullscreen any click or real mouse movement leaves. The first
  // moments after entering are let pass, since browsers send moves of their own then.
  document.addEventListener('mousedown', () => { if (document.fullscreenElement) leaveFullscreen(); });
  document.addEventListener('mousemove', (e) => {
    if (!document.fullscreenElement || performance.now() - fullscreenAt < 500) return;
    if (e.movementX !== 0 || e.movementY !== 0) leaveFullscreen();
  });

  // ------------------------------------------------------------------ wiring
  function wire() {
    document.getElementById('panel-toggle').addEventListener('click', togglePanel);
    document.getElementById('pause').addEventListener('click', () => setPaused(!state.paused));
    document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
    document.getElementById('share').addEventListener('click', shareLink);
    document.getElementById('picker-search').addEventListener('input', (e) => fillPicker(e.target.value));
    document.getElementById('picker-own').addEventListener('click', () => {
      document.getElementById('picker').close();
      chooseOwnFile(pickerTarget);
    });
    document.getElementById('own-file').addEventListener('change', (e) => {
      const file = e.target.files && e.target.files[0];
      if (file) addPicture(file, ownTarget);
    });
    let dragDepth = 0;
    window.addEventListener('dragenter', (e) => { e.preventDefault(); dragDepth++; document.body.classList.add('dragging'); });
    window.addEventListener('dragleave', () => { if (--dragDepth <= 0) { dragDepth = 0; document.body.classList.remove('dragging'); } });
    window.addEventListener('dragover', (e) => e.preventDefault());
    window.addEventListener('drop', (e) => {
      e.preventDefault();
      dragDepth = 0;
      document.body.classList.remove('dragging');
      const file = e.dataTransfer && e.dataTransfer.files && e.dataTransfer.files[0];
      if (file) addPicture(file, 'flag');
    });
    // A new size restarts the core at that size, as the X11 host does.
    let resizeTimer = 0;
    const resized = () => {
      if (state.scripted) return;
      clearTimeout(resizeTimer);
      resizeTimer = setTimeout(() => {
        const [w, h] = liveSize();
        if (w !== state.width || h !== state.height) start();
      }, 150);
    };
    window.addEventListener('resize', resized);
    // A new device pixel ratio (another screen, a zoom) need not change the page's size
    // in CSS pixels, so it is watched on its own, one ratio at a time.
    const watchRatio = () => {
      const query = window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
      query.addEventListener('change', () => { resized(); watchRatio(); }, { once: true });
    };
    watchRatio();
    // The change timer swaps pictures: the panel follows what is shown.
    setInterval(() => { if (state.running && !state.scripted) refreshPanel(); }, 1000);
  }

  function ready() {
    // The runtime is up before the module's main() runs: the data folder is made known
    // here, for the picture checks that come before the first start.
    Module._WebClearSettings();
    const table = core.text(Module._WebSettingsTable());
    if (!table) { note('The settings table could not be read: the page cannot start.', 'error'); return; }
    state.table = JSON.parse(table);
    for (const row of state.table) state.byName.set(row.name, row);
    state.scripted = parseMode();
    if (state.scripted) {
      canvas.classList.add('fixed-size');
      panel.classList.add('hidden');
    }
    loadValues();
    checkPictures();
    buildPanel();
    wire();
    start();
    requestAnimationFrame(tick);
    document.documentElement.dataset.wavoryReady = '1';
    if ('serviceWorker' in navigator && location.protocol !== 'file:') {
      navigator.serviceWorker.register('sw.js').catch((e) => console.warn('Wavory: no offline copy:', e.message));
    }
  }

  window.wavory = { state, start, shareLink, addPicture, setPaused };

  // Reports of the core are its debug output: the console's log, not its errors.
  var Module = window.Module = {
    print: (t) => console.log(t),
    printErr: (t) => console.info('wavory: ' + t),
    onRuntimeInitialized: ready,
  };
  // The change timer: a browser interval that the core starts and stops.
  Module.wavoryTimerStart = function (periodMs) {
    const id = setInterval(() => Module._WebTimer(), periodMs);
    state.timers.set(id, periodMs);
    return id;
  };
  Module.wavoryTimerStop = function (id) {
    clearInterval(id);
    state.timers.delete(id);
  };
  const script = document.createElement('script');
  script.src = 'wavory.js';
  script.onerror = () => note('The saver\'s program (wavory.js) could not be loaded.', 'error');
  document.body.appendChild(script);
})();
