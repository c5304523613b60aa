// Try-out page for the Tessavo local service.
//
// Calls the service the way the editor does: GET requests with fetch, POST
// bodies with XMLHttpRequest, both as simple cross-origin requests (no
// custom headers, no preflight), and reads the XML replies with DOMParser.
// Pictures are shown from the product data folder: through the try-out
// server's "/data/" path when the page comes from it (serve.mjs), or as file
// URLs when the page is opened from a file.
'use strict';

(function () {
  // Where the service keeps its files below the application-support directory.
  const PRODUCT_DATA_FOLDER = 'Vantrelo.Tessavo.V3/data';
  // How often the progress of an update or a material download is asked for.
  const POLL_INTERVAL_MS = 400;
  // A run whose count has not moved for this long is reported as stuck.
  const STALL_LIMIT_MS = 120000;
  // Characters of a reply shown in the request log.
  const LOG_EXCERPT = 160;
  // Width of the rendered page in pixels.
  const PAGE_WIDTH_PX = 472;

  const state = {
    appSupport: null,      // reply of "/dbAccess/DB_URL"
    products: [],          // PAPER_GOODS of the last search, as plain objects
    product: null,         // the picked product
    tabs: [],              // topLevelInfo of the picked product
    tab: null,             // the picked tab
    pictures: [],          // pictInfo of the picked tab
    lastSaved: null,       // {name, base64} of the last project file sent
    lastPrint: null,       // {width, height, copies, pages} of the last print job
  };

  const $ = (id) => document.getElementById(id);
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  function serviceUrl(path) {
    return $('service-url').value.replace(/\/+$/, '') + path;
  }

  // ---- request log ---------------------------------------------------------

  function logRequest(method, path, outcome) {
    const log = $('log');
    const text = `${method} ${path} → ${outcome}`;
    const last = log.lastElementChild;
    if (last && last.dataset.text === text) {
      const n = Number(last.dataset.count) + 1;
      last.dataset.count = String(n);
      last.textContent = `${text}   (×${n})`;
      return;
    }
    const li = document.createElement('li');
    li.dataset.text = text;
    li.dataset.count = '1';
    li.textContent = text;
    log.appendChild(li);
    while (log.children.length > 200) log.removeChild(log.firstElementChild);
    li.scrollIntoView({block: 'nearest'});
  }

  function excerpt(text) {
    const flat = text.replace(/\s+/g, ' ').trim();
    if (flat === '') return '(empty)';
    return flat.length > LOG_EXCERPT ? flat.slice(0, LOG_EXCERPT) + '…' : flat;
  }

  // ---- transport -----------------------------------------------------------

  // GET with fetch; resolves to the reply text, rejects when the service
  // cannot be reached or the reply is not readable from this origin.
  async function get(path) {
    let reply;
    try {
      reply = await fetch(serviceUrl(path), {cache: 'no-store'});
    } catch (err) {
      logRequest('GET', path, 'failed: ' + err.message);
      throw new Error('cannot reach the service (' + err.message + ')');
    }
    const text = await reply.text();
    logRequest('GET', path, `${reply.status} ${excerpt(text)}`);
    if (!reply.ok) throw new Error(`HTTP status ${reply.status}`);
    return text;
  }

  // POST with XMLHttpRequest; body is a string (sent as text/plain) or a
  // Uint8Array (sent without a content type). Resolves to the reply text.
  function post(path, body) {
    return new Promise((resolve, reject) => {
      const xhr = new XMLHttpRequest();
      xhr.open('POST', serviceUrl(path));
      xhr.onload = () => {
        logRequest('POST', path, `${xhr.status} ${excerpt(xhr.responseText)}`);
        if (xhr.status === 200) resolve(xhr.responseText);
        else reject(new Error(`HTTP status ${xhr.status}`));
      };
      xhr.onerror = () => {
        logRequest('POST', path, 'failed');
        reject(new Error('cannot reach the service'));
      };
      xhr.send(body);
    });
  }

  // ---- replies -------------------------------------------------------------

  // The service writes values into its XML without escaping; a bare "&" is
  // escaped here so that names like "A&B" still parse.
  function parseXml(text) {
    const fixed = text.replace(/&(?!(?:amp|lt|gt|quot|apos|#\d+|#x[0-9a-fA-F]+);)/g, '&amp;');
    const doc = new DOMParser().parseFromString(fixed, 'application/xml');
    const error = doc.getElementsByTagName('parsererror')[0];
    if (error) throw new Error('reply is not well-formed XML: ' + excerpt(error.textContent));
    return doc;
  }

  // Each child element of el as name → trimmed text (first one wins).
  function fields(el) {
    const out = {};
    for (const child of el.children) {
      if (!(child.tagName in out)) out[child.tagName] = child.textContent.trim();
    }
    return out;
  }

  function records(doc, tag) {
    return Array.from(doc.getElementsByTagName(tag), fields);
  }

  // "V=%ld&M=100" → V as a number (NaN when the text has another form).
  function progressValue(text) {
    const m = /^V=(-?\d+)&M=(\d+)$/.exec(text.trim());
    return m ? Number(m[1]) : NaN;
  }

  // ---- pictures ------------------------------------------------------------

  function encodePath(path) {
    return path.split('/').map(encodeURIComponent).join('/');
  }

  // Base URL of the product data folder as this page can load it.
  function dataFolderUrl() {
    if (location.protocol === 'file:') {
      if (!state.appSupport) return null;
      return 'file://' + encodePath(state.appSupport + '/' + PRODUCT_DATA_FOLDER);
    }
    return new URL('data', location.href).href;
  }

  // A paper picture: a server path beginning with "/", stored at the same
  // path below the product data folder.
  function paperPictureSrc(serverPath) {
    const base = dataFolderUrl();
    if (!base || !serverPath || !serverPath.startsWith('/')) return null;
    return base + encodePath(serverPath);
  }

  // A picture listed by the service as an absolute file URL.
  function listedPictureSrc(fileUrl) {
    if (location.protocol === 'file:') return fileUrl;
    const marker = '/' + PRODUCT_DATA_FOLDER + '/';
    const at = fileUrl.indexOf(marker);
    if (at < 0) return null;
    return dataFolderUrl() + '/' + fileUrl.slice(at + marker.length);
  }

  // An <img> for src, or a "no picture" placeholder when there is none.
  function picture(src, alt) {
    if (!src) {
      const none = document.createElement('span');
      none.className = 'no-picture';
      none.textContent = 'no picture';
      return none;
    }
    const img = document.createElement('img');
    img.alt = alt;
    img.src = src;
    return img;
  }

  // ---- helpers for the sections ------------------------------------------

  function show(id, text, kind) {
    const el = $(id);
    el.textContent = text;
    el.dataset.kind = kind || 'ok';
  }

  function guard(statusId, work) {
    return async (event) => {
      if (event) event.preventDefault();
      try {
        await work();
      } catch (err) {
        show(statusId, err.message, 'error');
      }
    };
  }

  // Polls a progress path until its count reads 0; feeds the progress bar.
  async function followProgress(path, bar, statusId, label) {
    let highest = 0;
    let lastValue = null;
    let lastChange = Date.now();
    for (;;) {
      const text = await get(path);
      const v = progressValue(text);
      if (Number.isNaN(v)) throw new Error(`unexpected progress reply "${excerpt(text)}"`);
      if (v > highest) highest = v;
      bar.max = Math.max(highest, 1);
      bar.value = highest - v;
      if (v !== lastValue) {
        lastValue = v;
        lastChange = Date.now();
      }
      if (v <= 0) {
        bar.max = 1;
        bar.value = 1;
        show(statusId, `${label}: done (V=0)`, 'done');
        return;
      }
      show(statusId, `${label}: ${v} remaining`, 'busy');
      if (Date.now() - lastChange > STALL_LIMIT_MS) {
        throw new Error(`${label}: stuck at ${v} for ${STALL_LIMIT_MS / 1000} s`);
      }
      await sleep(POLL_INTERVAL_MS);
    }
  }

  // ---- 1. database ---------------------------------------------------------

  async function setUpDatabase() {
    const folder = (await get('/dbAccess/DB_URL')).trim();
    state.appSupport = folder;
    show('db-folder', folder ? `data folder: ${folder}/${PRODUCT_DATA_FOLDER}` : '(no folder in the reply)',
         folder ? 'done' : 'error');
    await loadCategories();
  }

  async function loadCategories() {
    const doc = parseXml(await get('/dbAccess/LIST'));
    const select = $('search-category');
    const chosen = select.value;
    select.replaceChildren(new Option('all', '99'));
    for (const c of records(doc, 'categoryInfo')) {
      select.appendChild(new Option(c.label || c.category, c.category));
    }
    select.value = chosen;
    if (select.selectedIndex < 0) select.value = '99';
  }

  // ---- 2. catalogue update ------------------------------------------------

  async function checkUpdate() {
    const text = (await get('/dbAccess/CHK_DB')).trim();
    if (text === '1') show('update-check-result', 'an update is due (1)', 'done');
    else if (text === '0') show('update-check-result', 'the catalogue is up to date (0)', 'done');
    else show('update-check-result', `unexpected reply "${excerpt(text)}"`, 'error');
  }

  async function runUpdate() {
    $('update-run').disabled = true;
    try {
      const bar = $('update-progress');
      bar.max = 1;
      bar.value = 0;
      show('update-status', 'starting', 'busy');
      await get('/dbAccess/UPDATE_DB');
      await followProgress('/dbAccess/UPDATE_STATUS_DB', bar, 'update-status', 'update');
      await loadCategories();
    } finally {
      $('update-run').disabled = false;
    }
  }

  // ---- 3. search -----------------------------------------------------------

  // Separators of the request's parameter part may not appear in a value.
  function conditionValue(text) {
    return text.replace(/[%&@=?#]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
  }

  async function search() {
    const items = [];
    const keyword = $('search-keyword').value.trim();
    if (keyword) items.push('usage=' + conditionValue(keyword));
    items.push('category_id=' + conditionValue($('search-category').value || '99'));
    const doc = parseXml(await get('/dbAccess/SEARCH@' + items.join('&')));
    state.products = records(doc, 'PAPER_GOODS');
    const list = $('search-results');
    list.replaceChildren();
    for (const p of state.products) {
      const li = document.createElement('li');
      li.className = 'product';
      li.dataset.partNumber = p.PAPER_GOODS_PART_NUMBER || '';
      li.appendChild(picture(paperPictureSrc(p.PAPER_GOODS_THUMB), p.PAPER_GOODS_NAME || ''));
      const name = document.createElement('strong');
      name.textContent = p.PAPER_GOODS_NAME || '(no name)';
      const sub = document.createElement('span');
      sub.textContent = [p.PAPER_GOODS_DISPLAY_PART_NUMBER || p.PAPER_GOODS_PART_NUMBER,
                         p.PAPER_GOODS_BACK_FRONT, p.PAPER_GOODS_PARTS_SIZE].filter(Boolean).join(' · ');
      li.append(name, sub);
      li.addEventListener('click', guard('search-count', () => pickProduct(p, li)));
      list.appendChild(li);
    }
    show('search-count', `${state.products.length} product rows`, 'done');
  }

  // ---- 4. detail, 5. picture tabs -----------------------------------------

  async function pickProduct(p, li) {
    for (const other of document.querySelectorAll('#search-results .picked')) other.classList.remove('picked');
    li.classList.add('picked');
    state.product = p;
    const w = Number(p.PAPER_GOODS_PARTS_W);
    const h = Number(p.PAPER_GOODS_PARTS_H);
    if (w > 0 && h > 0) {
      $('print-width').value = String(w);
      $('print-height').value = String(h);
    }
    await showDetail(p);
    await listTabs(p);
  }

  async function showDetail(p) {
    const view = $('detail-view');
    const doc = parseXml(await get('/dbAccess/DETAIL@goodsPartsNo=' +
                                    encodeURIComponent(p.PAPER_GOODS_PART_NUMBER || '')));
    const goods = doc.getElementsByTagName('PAPER_GOODS')[0];
    view.replaceChildren();
    if (!goods) {
      view.textContent = 'no detail for this product';
      view.dataset.kind = 'error';
      return;
    }
    const common = fields(goods);
    const head = document.createElement('p');
    head.className = 'detail-head';
    head.textContent = `${common.PAPER_GOODS_NAME || ''} — part ${common.PAPER_GOODS_PART_NUMBER || ''}` +
                       `, search ${common.PAPER_GOODS_SEARCH_NUMBER || ''}, ` +
                       `${common.PAPER_GOODS_NUMBER || '?'} part(s)`;
    view.appendChild(head);
    const parts = Array.from(goods.getElementsByTagName('PAPER_GOODS_PARTS'), fields);
    for (const part of parts) {
      const div = document.createElement('div');
      div.className = 'detail-part';
      div.appendChild(picture(paperPictureSrc(part.PAPER_GOODS_THUMB), part.PAPER_GOODS_BACK_FRONT || ''));
      const text = document.createElement('span');
      text.textContent = [
        `side ${part.PAPER_GOODS_BACK_FRONT || '-'}`,
        `size ${part.PAPER_GOODS_PARTS_SIZE || '-'} (${part.PAPER_GOODS_PARTS_W || '?'} × ${part.PAPER_GOODS_PARTS_H || '?'})`,
        `fields ${part.PAPER_GOODS_PARTS_FIELDS || '-'} = ` +
          `${part.PAPER_GOODS_PARTS__FIELDS_H_NUMBER || '?'} × ${part.PAPER_GOODS_PARTS__FIELDS_W_NUMBER || '?'}`,
        `piece ${part.PAPER_GOODS_PARTS_ONE_PIECE_W || '?'} × ${part.PAPER_GOODS_PARTS_ONE_PIECE_H || '?'}`,
        part.PAPER_GOODS_JAN_CODE ? `JAN ${part.PAPER_GOODS_JAN_CODE}` : '',
      ].filter(Boolean).join(' · ');
      div.appendChild(text);
      view.appendChild(div);
    }
    view.dataset.kind = 'done';
    view.dataset.parts = String(parts.length);
  }

  async function listTabs(p) {
    const selector = p.PAPER_GOODS_SEARCH_PART_NUMBER || p.PAPER_GOODS_PART_NUMBER || '';
    const doc = parseXml(await get('/dbAccess/TOP_GROUP@list&searchSelNo=' + encodeURIComponent(selector)));
    state.tabs = records(doc, 'topLevelInfo');
    state.tab = null;
    const bar = $('tab-list');
    bar.replaceChildren();
    $('tab-pictures').replaceChildren();
    $('material-download').disabled = true;
    if (state.tabs.length === 0) bar.textContent = 'no picture tabs for this product';
    for (const tab of state.tabs) {
      const button = document.createElement('button');
      button.className = 'tab';
      button.textContent = tab.name || `tab ${tab.topLevelId}`;
      button.dataset.topLevelId = tab.topLevelId || '';
      button.addEventListener('click', guard('material-status', () => pickTab(tab, button)));
      bar.appendChild(button);
    }
  }

  async function pickTab(tab, button) {
    for (const other of document.querySelectorAll('#tab-list .picked')) other.classList.remove('picked');
    button.classList.add('picked');
    state.tab = tab;
    $('material-download').disabled = false;
    await listTabPictures();
  }

  async function listTabPictures() {
    const tab = state.tab;
    const doc = parseXml(await get('/dbAccess/TOP_GROUP@images&topLevelId=' +
                                    encodeURIComponent(tab.topLevelId || '')));
    state.pictures = records(doc, 'pictInfo');
    const list = $('tab-pictures');
    list.replaceChildren();
    for (const pict of state.pictures) {
      const li = document.createElement('li');
      const url = pict.imageUrl || pict.thumbUrl || '';
      li.appendChild(picture(listedPictureSrc(pict.thumbUrl || url), url.split('/').pop()));
      li.title = decodeURIComponent(url);
      list.appendChild(li);
    }
    show('material-status', `${state.pictures.length} pictures in "${tab.name || tab.topLevelId}"`, 'done');
  }

  // ---- material download ---------------------------------------------------

  async function downloadMaterial() {
    const tab = state.tab;
    if (!tab) throw new Error('pick a picture tab first');
    $('material-download').disabled = true;
    try {
      const bar = $('material-progress');
      bar.max = 1;
      bar.value = 0;
      await get('/dbAccess/SOZAI_DOWNLOAD@type=2&folder=' + encodeURIComponent(tab.folder || '') +
                '&fId=' + encodeURIComponent(tab.topLevelId || ''));
      const queued = progressValue(await get('/dbAccess/SOZAI_TEMP_STATUS_DOWNLOAD'));
      if (queued === 0) {
        // The queue is built before the reply, so nothing was queued: the
        // service ignores a download while an update or another download
        // runs (its log says so), and the material list may be empty.
        show('material-status', 'material: nothing was queued (V=0 at once); is an update still running?', 'error');
        return;
      }
      await followProgress('/dbAccess/SOZAI_TEMP_STATUS_DOWNLOAD', bar, 'material-status', 'material');
      await listTabPictures();
      show('material-status', `material: done (V=0), ${state.pictures.length} pictures`, 'done');
    } finally {
      $('material-download').disabled = false;
    }
  }

  // ---- 6. print ------------------------------------------------------------

  function loadedImage(src) {
    return new Promise((resolve) => {
      if (!src) return resolve(null);
      const img = new Image();
      img.onload = () => resolve(img);
      img.onerror = () => resolve(null);
      img.src = src;
    });
  }

  async function renderPage() {
    const canvas = $('page-canvas');
    // The canvas takes the page's proportions at a fixed width.
    const w = parseFloat($('print-width').value);
    const h = parseFloat($('print-height').value);
    if (w > 0 && h > 0) canvas.height = Math.round(PAGE_WIDTH_PX * h / w);
    canvas.width = PAGE_WIDTH_PX;
    const ctx = canvas.getContext('2d');
    const W = canvas.width;
    const H = canvas.height;
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, W, H);
    ctx.strokeStyle = '#2b5797';
    ctx.lineWidth = 6;
    ctx.strokeRect(12, 12, W - 24, H - 24);
    ctx.fillStyle = '#2b5797';
    ctx.font = 'bold 30px sans-serif';
    const p = state.product;
    ctx.fillText(p ? (p.PAPER_GOODS_NAME || 'Tessavo') : 'Tessavo try-out', 32, 64);
    ctx.font = '20px sans-serif';
    ctx.fillText(p ? `part ${p.PAPER_GOODS_PART_NUMBER || ''}` : 'no product picked', 32, 96);
    ctx.fillText(new Date().toISOString().slice(0, 19).replace('T', ' '), 32, H - 32);
    // A picture of the picked tab, when one is loaded; otherwise a pattern.
    const pict = state.pictures[0];
    const img = pict && location.protocol !== 'file:' ? await loadedImage(listedPictureSrc(pict.imageUrl)) : null;
    if (img) {
      const size = Math.min(W - 64, H - 220);
      ctx.drawImage(img, (W - size) / 2, 130, size, size * img.height / img.width);
    } else {
      for (let i = 0; i < 6; i++) {
        ctx.fillStyle = `hsl(${i * 60}, 70%, 55%)`;
        ctx.beginPath();
        ctx.arc(W / 2, H / 2, 180 - i * 28, 0, 2 * Math.PI);
        ctx.fill();
      }
    }
    canvas.dataset.rendered = '1';
  }

  async function printPage() {
    const canvas = $('page-canvas');
    if (canvas.dataset.rendered !== '1') await renderPage();
    const width = parseInt($('print-width').value, 10);
    const height = parseInt($('print-height').value, 10);
    const copies = parseInt($('print-copies').value, 10);
    if (!(width > 0 && height > 0 && copies > 0)) throw new Error('width, height and copies must be positive numbers');
    const started = await post('/print/init', `width=${width}&height=${height}&printCopies=${copies}`);
    if (started !== '0') throw new Error(`print job not started (reply "${excerpt(started)}")`);
    await post('/print/add', 'img=' + canvas.toDataURL('image/png'));
    await post('/print/end', 'end=1');
    state.lastPrint = {width, height, copies, pages: 1};
    show('print-status', `sent 1 page of ${width} × ${height} mm, ${copies} copies; ` +
                         'the service prints after its print panel', 'done');
  }

  // ---- 7. save -------------------------------------------------------------

  function projectBytes() {
    const p = state.product;
    const project = {
      format: 'tessavo-try-out',
      version: 1,
      product: p ? {name: p.PAPER_GOODS_NAME, part: p.PAPER_GOODS_PART_NUMBER} : null,
      page: {width: $('print-width').value, height: $('print-height').value},
      note: 'ラベル a+b=c & 100% \r\n\ttab',
      saved: new Date().toISOString(),
    };
    return new TextEncoder().encode(JSON.stringify(project, null, 2) + '\n');
  }

  function base64(bytes) {
    let s = '';
    for (const b of bytes) s += String.fromCharCode(b);
    return btoa(s);
  }

  async function saveProject() {
    const name = $('save-name').value;
    if (!name) throw new Error('give a file name');
    const bytes = projectBytes();
    await post('/savets/save?file=' + encodeURIComponent(name), bytes);
    state.lastSaved = {name, base64: base64(bytes)};
    show('save-status', `sent ${bytes.length} bytes as "${name}"; the service writes them after its save panel`, 'done');
  }

  // ---- wiring --------------------------------------------------------------

  $('db-setup').addEventListener('click', guard('db-folder', setUpDatabase));
  $('update-check').addEventListener('click', guard('update-check-result', checkUpdate));
  $('update-run').addEventListener('click', guard('update-status', runUpdate));
  $('search-form').addEventListener('submit', guard('search-count', search));
  $('material-download').addEventListener('click', guard('material-status', downloadMaterial));
  $('page-render').addEventListener('click', guard('print-status', renderPage));
  $('print-run').addEventListener('click', guard('print-status', printPage));
  $('save-run').addEventListener('click', guard('save-status', saveProject));

  const fromQuery = new URLSearchParams(location.search).get('service');
  if (fromQuery) $('service-url').value = fromQuery;

  window.tryout = {state, parseXml, progressValue};
})();
