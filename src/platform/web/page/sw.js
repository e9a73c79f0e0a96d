// Keeps the app for play without a network. The build lists its files with a hash of each
// (offline.json); each file is kept once under its hash, so a new build fetches only what
// changed. A page runs one build from its start to its end: a new build is fetched in the
// background and served from the next start on, never to a page that began with the old one.
'use strict';

var FILES = 'tavrosk-files';
var META = 'tavrosk-meta';
// The state as kept: each build's list once, the pages naming theirs by version. (The worker
// before kept a whole copy of a list for every page ever started, under OLD_STATE; it is read
// once and removed.)
var STATE = 'builds.json';
var OLD_STATE = 'state.json';
var LIST = 'offline.json';

var scope = new URL(self.registration.scope);
var state = null; // { current: list, next: list | null, pages: { clientId: list } }
var reading = null;
var writing = Promise.resolve();
var migrated = false;
var files = null;
var updating = null;
// Room left for the profiles beside the kept build: without it, the build is not kept.
var RESERVE = 2 * 1024 * 1024;
// A page whose start was answered this recently may not be among the browser's clients yet,
// and its build is not forgotten meanwhile.
var NEW_PAGE_MS = 10000;
var started = new Map(); // clientId -> when its start was answered

function keyOf(hash) { return new URL('file/' + hash, scope).href; }
function metaKey(name) { return new URL('meta/' + name, scope).href; }

// Opened once for the worker's life: every file a page asks for is looked up in it.
function filesCache() {
  if (!files) files = caches.open(FILES).catch(function (err) { files = null; throw err; });
  return files;
}

function unpack(kept) {
  if (!kept) return { current: null, next: null, pages: {} };
  if (!kept.lists) return { current: kept.current || null, next: kept.next || null, pages: kept.pages || {} };
  var list = function (version) { return (version && kept.lists[version]) || null; };
  var pages = {};
  Object.keys(kept.pages || {}).forEach(function (id) { if (list(kept.pages[id])) pages[id] = list(kept.pages[id]); });
  return { current: list(kept.current), next: list(kept.next), pages: pages };
}

function pack(s) {
  var lists = {};
  var version = function (list) {
    if (!list) return null;
    lists[list.version] = list;
    return list.version;
  };
  var pages = {};
  Object.keys(s.pages).forEach(function (id) { pages[id] = version(s.pages[id]); });
  return { lists: lists, current: version(s.current), next: version(s.next), pages: pages };
}

// Read once for the worker's life; what it changes later is written back by writeState.
function readState() {
  if (state) return Promise.resolve(state);
  if (!reading) {
    reading = caches.open(META).then(function (c) {
      return c.match(metaKey(STATE)).then(function (r) {
        if (r) return r.json();
        return c.match(metaKey(OLD_STATE)).then(function (old) {
          if (!old) return null;
          migrated = true;
          return old.json();
        });
      });
    }).catch(function () { return null; }).then(function (kept) {
      state = state || unpack(kept);
      reading = null;
      return state;
    });
  }
  return reading;
}

// One write after another, each of the whole state as it is when its turn comes.
function writeState() {
  var write = function () {
    return caches.open(META).then(function (c) {
      var json = JSON.stringify(pack(state));
      return c.put(metaKey(STATE), new Response(json, { headers: { 'Content-Type': 'application/json' } })).then(function () {
        if (!migrated) return;
        migrated = false;
        return c.delete(metaKey(OLD_STATE));
      });
    });
  };
  var run = writing.then(write, write);
  writing = run.catch(function () {});
  return run;
}

// A start's own record is written once the start is over: while the page asks for its files,
// the worker and the storage serve those first. The worker lives until it is written.
var RECORD_AFTER_MS = 2000;
var recording = null;
function recordSoon() {
  if (!recording) {
    recording = new Promise(function (done) { setTimeout(done, RECORD_AFTER_MS); }).then(function () {
      recording = null;
      return readState().then(forgetClosedPages).then(writeState);
    });
  }
  return recording;
}

// Forgets the pages that are closed: their builds need keeping no more.
function forgetClosedPages(s) {
  return self.clients.matchAll({ type: 'window' }).then(function (open) {
    var now = Date.now();
    var live = {};
    open.forEach(function (c) { if (s.pages[c.id]) live[c.id] = s.pages[c.id]; });
    started.forEach(function (at, id) {
      if (now - at > NEW_PAGE_MS) started.delete(id);
      else if (s.pages[id]) live[id] = s.pages[id];
    });
    s.pages = live;
  });
}

function hex(buffer) {
  return Array.prototype.map.call(new Uint8Array(buffer), function (b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');
}

// One file of the list, checked against its hash before it is kept: a file that changed on
// the service meanwhile belongs to another build and is not mixed into this one.
function fetchFile(cache, name, entry) {
  return fetch(new URL(name, scope).href, { cache: 'no-store' }).then(function (r) {
    if (!r.ok) throw new Error(name + ': ' + r.status);
    var type = r.headers.get('Content-Type') || 'application/octet-stream';
    return r.arrayBuffer().then(function (bytes) {
      return crypto.subtle.digest('SHA-256', bytes).then(function (d) {
        if (hex(d).substring(0, entry.hash.length) !== entry.hash) throw new Error(name + ' is not the listed file');
        return cache.put(keyOf(entry.hash), new Response(bytes, { headers: { 'Content-Type': type } }));
      });
    });
  });
}

// Fetches the service's list and whatever of it is not kept yet, a few files at a time.
function update() {
  if (updating) return updating;
  updating = Promise.all([readState(), fetch(new URL(LIST, scope).href, { cache: 'no-store' })]).then(function (got) {
    var response = got[1];
    if (!response.ok) throw new Error(LIST + ': ' + response.status);
    return response.json().then(function (list) {
      var s = got[0];
      var have = s.next || s.current;
      if (have && have.version === list.version) return 'kept';
      return roomFor(list, have).then(function (room) {
        if (!room) return 'no room';
        // Should the room run out on the way, what was kept of this build goes again: the
        // profiles need it more.
        return fetchAll(s, list).catch(function (err) {
          if (err && err.name === 'QuotaExceededError') return cleanUp().then(function () { return 'no room'; });
          throw err;
        });
      });
    });
  }).finally(function () { updating = null; });
  return updating;
}

// Whether the files this list adds fit beside the profiles.
function roomFor(list, have) {
  if (!navigator.storage || !navigator.storage.estimate) return Promise.resolve(true);
  var known = new Set();
  if (have) Object.keys(have.files).forEach(function (n) { known.add(have.files[n].hash); });
  var needed = 0;
  Object.keys(list.files).forEach(function (n) {
    if (!known.has(list.files[n].hash)) needed += list.files[n].size || 0;
  });
  return navigator.storage.estimate().then(function (e) {
    return !e.quota || e.quota - (e.usage || 0) >= needed + RESERVE;
  }, function () { return true; });
}

function fetchAll(s, list) {
  return filesCache().then(function (cache) {
    var names = Object.keys(list.files);
    var i = 0;
    var worker = function () {
      if (i >= names.length) return Promise.resolve();
      var name = names[i++];
      var entry = list.files[name];
      return cache.match(keyOf(entry.hash)).then(function (kept) {
        return kept ? null : fetchFile(cache, name, entry);
      }).then(worker);
    };
    return Promise.all([worker(), worker(), worker(), worker()]).then(function () {
      // The first build kept is the one the page already runs; a later one waits for the
      // next start.
      if (!s.current) s.current = list;
      else s.next = list;
      return writeState();
    }).then(function () { return cleanUp(); }).then(function () { return 'fetched'; });
  });
}

// Drops the files of builds that no list in use names any more.
function cleanUp() {
  return readState().then(function (s) {
    return Promise.all([forgetClosedPages(s), filesCache()]).then(function (got) {
      var wanted = new Set();
      [s.current, s.next].concat(Object.keys(s.pages).map(function (id) { return s.pages[id]; })).forEach(function (list) {
        if (list && list.files) Object.keys(list.files).forEach(function (n) { wanted.add(keyOf(list.files[n].hash)); });
      });
      var cache = got[1];
      return cache.keys().then(function (keys) {
        return Promise.all(keys.filter(function (k) { return !wanted.has(k.url); }).map(function (k) { return cache.delete(k); }));
      });
    });
  }).then(writeState);
}

function fromList(list, name) {
  var entry = list && list.files[name];
  if (!entry) return Promise.resolve(null);
  return filesCache().then(function (c) { return c.match(keyOf(entry.hash)); });
}

// A start: the newest build kept whole, and the page's requests served from it to its end.
// The page is answered at once: what the start changed is written meanwhile (the worker lives
// until it is), and the page's own requests are served from memory.
function startPage(event) {
  return readState().then(function (s) {
    var promoted = !!s.next;
    if (promoted) {
      s.current = s.next;
      s.next = null;
    }
    if (!s.current) return fetch(event.request);
    var list = s.current;
    if (event.resultingClientId) {
      s.pages[event.resultingClientId] = list;
      started.set(event.resultingClientId, Date.now());
    }
    event.waitUntil(promoted ? writeState().then(cleanUp) : recordSoon());
    return fromList(list, 'index.html').then(function (kept) {
      return kept || fetch(event.request);
    });
  });
}

function forPage(event, name) {
  return readState().then(function (s) {
    var list = (event.clientId && s.pages[event.clientId]) || s.current;
    return fromList(list, name).then(function (kept) { return kept || fetch(event.request); });
  });
}

self.addEventListener('install', function () { self.skipWaiting(); });

self.addEventListener('activate', function (event) { event.waitUntil(self.clients.claim()); });

self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET') return;
  var url = new URL(request.url);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  var name = decodeURIComponent(url.pathname.substring(scope.pathname.length));
  if (request.mode === 'navigate' && (name === '' || name === 'index.html')) {
    event.respondWith(startPage(event));
    return;
  }
  if (name === LIST || name === 'sw.js') return;
  // The build is the page's files and its content; the exchange with the school and the
  // staff's pages beside it go to the service untouched.
  if (name.indexOf('/') >= 0 && !name.startsWith('content/')) return;
  event.respondWith(forPage(event, name));
});

self.addEventListener('message', function (event) {
  var data = event.data || {};
  var port = event.ports && event.ports[0];
  if (data.type !== 'update') return;
  event.waitUntil(update().then(function (outcome) {
    if (port) port.postMessage({ outcome: outcome });
  }, function (err) {
    if (port) port.postMessage({ outcome: 'failed', error: String(err) });
  }));
});

// --- reports the school has not confirmed --------------------------------------------------
// The pages keep each student's last unconfirmed report post beside the profiles (store.js).
// With a page open, the page sends it; with none, this worker does, once the browser says the
// network is back.

var DB_NAME = 'tavrosk-files';
var DB_STORE = 'files';
var KEPT = 'outbox/';
var OUTBOX_LOCK = 'tavrosk:outbox';
var SEND_TIMEOUT_MS = 15000;

function openFiles() {
  return new Promise(function (done, fail) {
    var r = indexedDB.open(DB_NAME, 1);
    // Made as the page makes it, should the worker come first.
    r.onupgradeneeded = function () { r.result.createObjectStore(DB_STORE); };
    r.onsuccess = function () { done(r.result); };
    r.onerror = function () { fail(r.error); };
    r.onblocked = function () { fail(new Error('blocked')); };
  });
}

function idb(r) {
  return new Promise(function (done, fail) {
    r.onsuccess = function () { done(r.result); };
    r.onerror = function () { fail(r.error); };
  });
}

function keptPosts(db) {
  var store = db.transaction(DB_STORE, 'readonly').objectStore(DB_STORE);
  var range = IDBKeyRange.bound(KEPT, KEPT + '\uffff');
  return Promise.all([idb(store.getAllKeys(range)), idb(store.getAll(range))]).then(function (got) {
    return got[0].map(function (key, i) { return { key: key, post: got[1][i] }; });
  });
}

// The same confirmation the app waits for: the service's line break, then these words.
function confirmed(text) { return text.substring(1, 17) === 'relatório salvo!'; }

// Removes the post and its marker, unless a page has kept a newer post meanwhile.
function settled(db, kept) {
  var tx = db.transaction(DB_STORE, 'readwrite');
  var store = tx.objectStore(DB_STORE);
  return idb(store.get(kept.key)).then(function (now) {
    if (!now || now.stamp !== kept.post.stamp) return;
    store.delete(kept.key);
    if (typeof now.clears === 'string' && now.clears.startsWith('/data/')) store.delete(now.clears);
    return new Promise(function (done, fail) {
      tx.oncomplete = function () { done(); };
      tx.onabort = tx.onerror = function () { fail(tx.error); };
    });
  });
}

// One post; resolves to false when the network failed it (the browser then tries again later).
function sendKept(db, kept) {
  var post = kept.post;
  var url;
  try { url = new URL(post.url); } catch (e) { return Promise.resolve(true); }
  // Only to the service that served the app: a record is not a way to post elsewhere.
  if (url.origin !== scope.origin || typeof post.body !== 'string') return Promise.resolve(true);
  var abort = new AbortController();
  var timer = setTimeout(function () { abort.abort(); }, SEND_TIMEOUT_MS);
  return fetch(url.href, {
    method: 'POST', body: post.body, cache: 'no-store', redirect: 'manual', signal: abort.signal,
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
  }).then(function (r) {
    return r.text().then(function (text) {
      // Refused (a credential the service no longer takes, say): the app says so at its next
      // start, and the marker stays until then.
      if (!r.ok || !confirmed(text)) return true;
      return settled(db, kept).then(function () { return true; });
    });
  }, function () { return false; }).finally(function () { clearTimeout(timer); });
}

function deliverKept() {
  return self.clients.matchAll({ type: 'window', includeUncontrolled: true }).then(function (pages) {
    if (pages.length) {
      // A page is open: it sends, as it does when it hears that the network is back.
      pages.forEach(function (p) { p.postMessage({ type: 'online' }); });
      return;
    }
    return openFiles().then(function (db) {
      return keptPosts(db).then(function (posts) {
        // One after another: each student has one post, and the service sees them in turn.
        var failed = false;
        return posts.reduce(function (before, kept) {
          return before.then(function () {
            return sendKept(db, kept).then(function (sent) { if (!sent) failed = true; });
          });
        }, Promise.resolve()).then(function () {
          if (failed) throw new Error('the network failed a report');
        });
      }).finally(function () { db.close(); });
    });
  });
}

// The browser's word that the network is back, even with no page open.
self.addEventListener('sync', function (event) {
  if (event.tag !== 'tavrosk-reports') return;
  event.waitUntil(self.navigator.locks ? self.navigator.locks.request(OUTBOX_LOCK, deliverKept) : deliverKept());
});
