// The data folder's files in IndexedDB, one record a file, so that two tabs (or the home-screen
// app beside a browser tab) only ever add what they write and never remove what another wrote.
// Read into the page's file system once at start; each write or removal afterwards touches its
// own record only, and ends, stored or failed, within a bounded time.
//
// A profile file is owned by one tab at a time (a Web Lock named after it): a second tab that
// opens the same student says so and waits, then starts again from what the first one stored.
var TavroskStore = (function () {
  'use strict';
  var NAME = 'tavrosk-files';
  var STORE = 'files';
  // A write the browser has neither stored nor refused by then counts as failed: a full
  // quota can leave a write waiting for good.
  var TIMEOUT_MS = 5000;
  // The file system the browser build used before: its files are moved over once.
  var OLD_NAME = '/data';
  var OLD_STORE = 'FILE_DATA';
  var MOVED_KEY = 'moved-from-idbfs';
  // Only the data folder is kept here: a record named outside it is not the app's.
  var FOLDER = '/data/';
  // Beside it, under this prefix, the last report post of each student that the school has not
  // confirmed: the service worker sends it when the network is back and no page is open (sw.js).
  var KEPT = 'outbox/';
  // Held by the worker while it sends those, and by a page while it reads the records at start,
  // so that a page never starts from a marker the worker is about to clear (and sends the report
  // a second time) nor the worker sends while a page is starting.
  var OUTBOX_LOCK = 'tavrosk:outbox';
  var LOCK_WAIT_MS = 20000;

  var db = null;
  var chain = Promise.resolve();
  var claims = new Map(); // path -> { state: 'asking' | 'owned' | 'denied', granted: Promise<boolean>, release }
  var notice = null;

  function request(r) {
    return new Promise(function (done, fail) {
      r.onsuccess = function () { done(r.result); };
      r.onerror = function () { fail(r.error); };
    });
  }

  // Without upgrade, a database that does not exist is not made.
  function open(name, upgrade) {
    return new Promise(function (done, fail) {
      var r;
      try { r = upgrade ? indexedDB.open(name, 1) : indexedDB.open(name); } catch (e) { fail(e); return; }
      r.onupgradeneeded = function () { if (upgrade) upgrade(r.result); else r.transaction.abort(); };
      r.onsuccess = function () { done(r.result); };
      r.onerror = function () { fail(r.error); };
      r.onblocked = function () { fail(new Error('blocked')); };
    });
  }

  // Resolves once the transaction has committed; rejects when it aborts or takes too long.
  function commit(tx, ms) {
    return new Promise(function (done, fail) {
      var timer = setTimeout(function () {
        try { tx.abort(); } catch (e) {}
        fail(new Error('timed out'));
      }, ms);
      tx.oncomplete = function () { clearTimeout(timer); done(); };
      tx.onabort = tx.onerror = function () { clearTimeout(timer); fail(tx.error || new Error('aborted')); };
    });
  }

  function isQuota(err) {
    return !!err && (err.name === 'QuotaExceededError' || /quota/i.test(String(err.message || err)));
  }

  // The page's own line above the canvas, for what the app's screens cannot say.
  function say(text, lasting) {
    if (!notice) {
      notice = document.createElement('div');
      notice.id = 'notice';
      notice.setAttribute('role', 'alert');
      document.body.appendChild(notice);
    }
    notice.textContent = text;
    notice.className = lasting ? 'lasting' : '';
    notice.style.display = lasting ? 'flex' : 'block';
    if (!lasting) {
      clearTimeout(say.timer);
      say.timer = setTimeout(function () { notice.style.display = 'none'; }, 8000);
    }
  }

  function mine(key) {
    return typeof key === 'string' && key.startsWith(FOLDER) && key.split('/').indexOf('..') < 0;
  }

  function writeFile(FS, path, bytes) {
    var slash = path.lastIndexOf('/');
    if (slash > 0) {
      try { FS.mkdirTree(path.substring(0, slash)); } catch (e) {}
    }
    FS.writeFile(path, bytes);
  }

  // The files of the old file system that the new one lacks, copied once; the old one is then
  // left alone, so a profile removed later does not come back.
  function moveOld(FS, keys) {
    return open(OLD_NAME, null).then(function (old) {
      if (!old.objectStoreNames.contains(OLD_STORE)) { old.close(); return; }
      var tx = old.transaction(OLD_STORE, 'readonly');
      var store = tx.objectStore(OLD_STORE);
      return Promise.all([request(store.getAllKeys()), request(store.getAll())]).then(function (got) {
        old.close();
        var out = db.transaction(STORE, 'readwrite');
        var files = out.objectStore(STORE);
        got[0].forEach(function (key, i) {
          var entry = got[1][i];
          if (!entry || !entry.contents || keys.has(key) || !mine(key)) return;
          var bytes = new Uint8Array(entry.contents);
          writeFile(FS, key, bytes);
          files.put(bytes, key);
        });
        files.put(1, MOVED_KEY);
        return commit(out, TIMEOUT_MS);
      });
    }).catch(function (err) {
      if (err && err.name !== 'AbortError') console.warn('cannot move the old profiles: ' + err);
    });
  }

  // Every record into the page's file system. Resolves in any case: without IndexedDB the app
  // still starts, and its saves then fail as saves.
  function load(FS) {
    var read = function () {
      return open(NAME, function (d) { d.createObjectStore(STORE); }).then(function (opened) {
        db = opened;
        db.onversionchange = function () { db.close(); db = null; };
        var store = db.transaction(STORE, 'readonly').objectStore(STORE);
        return Promise.all([request(store.getAllKeys()), request(store.getAll())]);
      });
    };
    // The wait is bounded: a worker stuck on a slow network does not keep the app from starting.
    var reading = read;
    if (navigator.locks) {
      var options = typeof AbortSignal.timeout === 'function' ? { signal: AbortSignal.timeout(LOCK_WAIT_MS) } : {};
      reading = function () {
        return navigator.locks.request(OUTBOX_LOCK, options, read).catch(function (err) {
          if (err && (err.name === 'TimeoutError' || err.name === 'AbortError')) return read();
          throw err;
        });
      };
    }
    return reading().then(function (got) {
      var keys = new Set();
      var moved = false;
      got[0].forEach(function (key, i) {
        if (key === MOVED_KEY) { moved = true; return; }
        if (!mine(key)) return;
        keys.add(key);
        writeFile(FS, key, new Uint8Array(got[1][i]));
      });
      if (!moved) return moveOld(FS, keys);
    }).catch(function (err) {
      console.warn('cannot read the saved profiles: ' + err);
    });
  }

  // One change after another, in the order asked: each starts when the one before it ended or
  // timed out, and its own time is bounded from when it was asked.
  function queue(path, change) {
    var asked = Date.now();
    var run = chain.then(function () {
      var claim = claims.get(path);
      return claim ? claim.granted : true;
    }).then(function (granted) {
      if (!granted) throw new Error('o perfil está aberto em outra aba');
      if (!db) throw new Error('the browser gives no storage');
      var left = TIMEOUT_MS - (Date.now() - asked);
      if (left <= 0) throw new Error('timed out');
      var tx = db.transaction(STORE, 'readwrite');
      change(tx.objectStore(STORE));
      return commit(tx, left);
    });
    chain = run.catch(function () {});
    return run;
  }

  // Background Sync where the browser has it; elsewhere the page sends at its next start and
  // when it hears that the network is back.
  function askForSync() {
    if (!('serviceWorker' in navigator)) return;
    navigator.serviceWorker.getRegistration().then(function (r) {
      if (r && r.sync) return r.sync.register('tavrosk-reports');
    }).catch(function () {});
  }

  function settle(run, done) {
    run.then(function () { done(''); }, function (err) {
      if (isQuota(err)) {
        say('O aparelho está sem espaço para guardar o progresso. Libere espaço no celular e jogue de novo.', false);
      }
      done(String(err && err.message || err) || 'failed');
    });
  }

  // The one student this tab works with: asking for another lets the last one go.
  function claim(path) {
    var had = claims.get(path);
    if (had) return had.state === 'denied' ? 0 : 1;
    claims.forEach(function (c) { if (c.release) c.release(); });
    claims.clear();
    if (!navigator.locks) return 1; // no locks in this browser: as before, last write wins
    var entry = { state: 'asking', release: null };
    entry.granted = new Promise(function (answer) {
      navigator.locks.request('tavrosk:' + path, { ifAvailable: true }, function (lock) {
        if (!lock) {
          entry.state = 'denied';
          answer(false);
          wait(path);
          return;
        }
        entry.state = 'owned';
        answer(true);
        return new Promise(function (release) { entry.release = release; });
      }).catch(function () { entry.state = 'owned'; answer(true); });
    });
    claims.set(path, entry);
    return 1;
  }

  // Another tab has this student: say so, wait for it to let go, then start again from what
  // it stored, so that nothing of its games is overwritten by what this tab read before.
  function wait(path) {
    say('Este aluno já está aberto em outra aba ou janela do Tavrosk. Feche-a para continuar aqui.', true);
    navigator.locks.request('tavrosk:' + path, function () { location.reload(); });
  }

  return {
    load: load,
    claim: claim,
    say: say,
    put: function (path, bytes, done) {
      settle(queue(path, function (store) { store.put(bytes, path); }), done);
    },
    remove: function (path, done) {
      settle(queue(path, function (store) { store.delete(path); }), done);
    },
    // The post to send in place of any kept under key (the worker posts body to url; on the
    // school's confirmation it removes the record and the file clears). Without a network,
    // the browser is asked to wake the worker once it is back.
    keep: function (key, url, body, clears) {
      var record = { url: new URL(url, location.href).href, body: body, clears: clears,
        stamp: Date.now() + '-' + Math.random().toString(36).slice(2) };
      queue(KEPT + key, function (store) { store.put(record, KEPT + key); }).then(function () {
        if (!navigator.onLine) askForSync();
      }, function (err) { console.warn('the report is not kept for the service worker: ' + err); });
    },
    drop: function (key) {
      queue(KEPT + key, function (store) { store.delete(KEPT + key); }).catch(function () {});
    },
    askForSync: askForSync,
  };
})();
