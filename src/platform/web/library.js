// The page side of the web backends: the canvas, its images, input, the text field over a
// field being edited, Web Audio, the dialog, photos and the data folder's records. C++ reaches these through
// the tvk_* functions declared in web_js.h.
mergeInto(LibraryManager.library, {
  $TVK: {
    canvas: null,
    ctx: null,
    images: [null], // by id; 0 is "none"
    free: [],
    tinted: null, // "id|rgb" -> canvas
    clear: 'rgb(237,242,247)',
    add: function (image) {
      var id = TVK.free.length ? TVK.free.pop() : TVK.images.length;
      TVK.images[id] = image;
      return id;
    },
    wake: function () { Module['_tvk_wake'](); },
    font: function (px, bold) { return (bold ? 'bold ' : '') + px + 'px TavroskSans, DejaVu Sans, sans-serif'; },
    url: function (path) { return path.charAt(0) === '/' ? path.substring(1) : path; },
    // Images are white where opaque; a tint other than white is made once and kept.
    tint: function (id, image, r, g, b) {
      if (r === 255 && g === 255 && b === 255) return image;
      var key = id + '|' + r + ',' + g + ',' + b;
      var t = TVK.tinted.get(key);
      if (t) return t;
      t = document.createElement('canvas');
      t.width = Math.max(1, image.width);
      t.height = Math.max(1, image.height);
      var c = t.getContext('2d');
      c.drawImage(image, 0, 0);
      c.globalCompositeOperation = 'multiply';
      c.fillStyle = 'rgb(' + r + ',' + g + ',' + b + ')';
      c.fillRect(0, 0, t.width, t.height);
      c.globalCompositeOperation = 'destination-in';
      c.drawImage(image, 0, 0);
      TVK.tinted.set(key, t);
      return t;
    },
    roundRect: function (c, x, y, w, h, r) {
      r = Math.max(0, Math.min(r, w / 2, h / 2));
      c.beginPath();
      c.moveTo(x + r, y);
      c.arcTo(x + w, y, x + w, y + h, r);
      c.arcTo(x + w, y + h, x, y + h, r);
      c.arcTo(x, y + h, x, y, r);
      c.arcTo(x, y, x + w, y, r);
      c.closePath();
    },
    audio: null,
    audioContext: function () {
      if (!TVK.audio) {
        var A = window.AudioContext || window.webkitAudioContext;
        if (!A) return null;
        TVK.audio = new A();
      }
      return TVK.audio;
    },
    unlockAudio: function () {
      var c = TVK.audioContext();
      if (c && c.state === 'suspended') c.resume();
    },
    clips: null, // url -> AudioBuffer | 'loading'
    voices: null, // source key -> [AudioBufferSourceNode]
    pending: null, // url -> callbacks waiting for the clip
    field: null,
    fieldKey: '',
    dialog: null,
    backDepth: 0,
    frames: 0, // animation frames the page ran, for the benchmark
    work: [], // milliseconds of the app's own work in each of the last frames
    firstDraw: 0, // page time of the first frame drawn
  },

  tvk_setup__deps: ['$TVK'],
  tvk_setup: function () {
    // The library's object is copied into the page as text, so its maps are made here.
    TVK.tinted = new Map();
    TVK.clips = new Map();
    TVK.voices = new Map();
    TVK.pending = new Map();
    var canvas = document.getElementById('screen');
    TVK.canvas = canvas;
    TVK.ctx = canvas.getContext('2d', { alpha: false });
    var wake = function () { TVK.wake(); };
    window.addEventListener('resize', wake);
    if (window.visualViewport) window.visualViewport.addEventListener('resize', wake);
    // Pointer events carry mouse, pen and every finger; the first one down is the pointer, as
    // on the desktop, and the others press nothing.
    var primary = null;
    var at = function (e) {
      var r = canvas.getBoundingClientRect();
      var k = canvas.width / Math.max(1, r.width);
      return [(e.clientX - r.left) * k, (e.clientY - r.top) * k];
    };
    canvas.addEventListener('pointerdown', function (e) {
      TVK.unlockAudio();
      TVK.lastDown = [e.clientX, e.clientY];
      // An open dialog is modal: what is under it takes nothing (its shade catches the touch,
      // this is for a touch that was already on its way).
      if (primary !== null || TVK.dialog) return;
      if (e.pointerType === 'mouse' && e.button !== 0) return;
      primary = e.pointerId;
      try { canvas.setPointerCapture(e.pointerId); } catch (err) {}
      var p = at(e);
      Module['_tvk_pointer'](0, p[0], p[1]);
      e.preventDefault();
    });
    canvas.addEventListener('pointermove', function (e) {
      if (primary !== null && e.pointerId !== primary) return;
      if (primary === null && e.pointerType !== 'mouse') return;
      var p = at(e);
      Module['_tvk_pointer'](1, p[0], p[1]);
    });
    var up = function (e) {
      if (e.pointerId !== primary) return;
      primary = null;
      var p = at(e);
      Module['_tvk_pointer'](2, p[0], p[1]);
      // A finger that lifts leaves nothing under it: no control keeps the look of one under
      // the pointer onto the next screen.
      if (e.pointerType !== 'mouse') Module['_tvk_pointer'](1, -1, -1);
    };
    canvas.addEventListener('pointerup', up);
    canvas.addEventListener('pointercancel', up);
    canvas.addEventListener('pointerleave', function (e) {
      if (primary === null && e.pointerType === 'mouse') Module['_tvk_pointer'](1, -1, -1);
    });
    canvas.addEventListener('wheel', function (e) {
      Module['_tvk_wheel'](-e.deltaY / 100);
      e.preventDefault();
    }, { passive: false });
    canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });
    var keys = { Backspace: 1, Delete: 2, ArrowLeft: 3, ArrowRight: 4, Home: 5, End: 6, Enter: 7, Tab: 8 };
    window.addEventListener('keydown', function (e) {
      TVK.unlockAudio();
      if (TVK.dialog) return;
      if (e.key === 'Escape') { Module['_tvk_back'](); e.preventDefault(); return; }
      if (TVK.field && document.activeElement === TVK.field) {
        // The field edits itself; Enter and Tab end the edit as the app's own keys.
        if (e.key === 'Enter' || e.key === 'Tab') { Module['_tvk_key'](keys[e.key]); e.preventDefault(); }
        return;
      }
      if (keys[e.key]) { Module['_tvk_key'](keys[e.key]); e.preventDefault(); }
    });
    // The browser's (or the phone's) back goes to the app's back key: one entry of our own is
    // always on the history, and going back from it puts it back.
    history.replaceState({ tavrosk: 'base' }, '');
    history.pushState({ tavrosk: 'app' }, '');
    window.addEventListener('popstate', function () {
      history.pushState({ tavrosk: 'app' }, '');
      if (TVK.dialog) { TVK.dialog.dismiss(); return; }
      Module['_tvk_back']();
    });
    document.addEventListener('visibilitychange', wake);
    // Reports that could not be sent go again as soon as the browser has a network again.
    window.addEventListener('online', function () { Module['_tvk_online'](); });
    // For the benchmark: animation frames run, the first frame's page time, recent frames' work.
    window.tavroskStats = function () {
      return { frames: TVK.frames, firstDraw: TVK.firstDraw, work: TVK.work.slice() };
    };
  },

  // The canvas follows its box on the page in device pixels; false when its size is unchanged.
  tvk_canvas_size__deps: ['$TVK'],
  tvk_canvas_size: function (wp, hp) {
    var c = TVK.canvas;
    var r = c.getBoundingClientRect();
    var ratio = window.devicePixelRatio || 1;
    var w = Math.max(1, Math.round(r.width * ratio)), h = Math.max(1, Math.round(r.height * ratio));
    var changed = c.width !== w || c.height !== h;
    if (changed) { c.width = w; c.height = h; }
    HEAP32[wp >> 2] = w;
    HEAP32[hp >> 2] = h;
    return changed ? 1 : 0;
  },

  tvk_image_shape__deps: ['$TVK'],
  tvk_image_shape: function (w, h, radius, ring) {
    return TVK.add({ kind: 'shape', w: w, h: h, radius: radius, ring: ring });
  },

  tvk_image_drop__deps: ['$TVK'],
  tvk_image_drop: function (id) {
    var image = TVK.images[id];
    if (!image) return;
    TVK.images[id] = null;
    TVK.free.push(id);
    var prefix = id + '|';
    TVK.tinted.forEach(function (v, k) { if (k.startsWith(prefix)) TVK.tinted.delete(k); });
  },

  // A picture of the content: its id at once; width and height once loaded (0 until then). One
  // that failed to arrive is asked for again the next time it is drawn, and the page draws
  // again after a wait that doubles with each failure (a second to half a minute).
  $TVK_load_picture__deps: ['$TVK'],
  $TVK_load_picture: function (entry) {
    var img = new Image();
    entry.loading = true;
    img.onload = function () { entry.image = img; entry.loading = false; TVK.wake(); };
    img.onerror = function () {
      entry.loading = false;
      entry.retryAt = performance.now() + Math.min(30000, 1000 * Math.pow(2, entry.failures++));
      console.warn('cannot load the picture ' + entry.url);
      setTimeout(TVK.wake, entry.retryAt - performance.now() + 10);
    };
    img.src = entry.url;
  },

  tvk_image_sprite__deps: ['$TVK', '$TVK_load_picture'],
  tvk_image_sprite: function (path) {
    var entry = { kind: 'image', image: null, url: TVK.url(UTF8ToString(path)), loading: false, failures: 0, retryAt: 0 };
    TVK_load_picture(entry);
    return TVK.add(entry);
  },

  tvk_image_size__deps: ['$TVK', '$TVK_load_picture'],
  tvk_image_size: function (id, wp, hp) {
    var e = TVK.images[id];
    if (e && e.url && !e.image && !e.loading && performance.now() >= e.retryAt) TVK_load_picture(e);
    var img = e && e.image;
    HEAP32[wp >> 2] = img ? img.width : 0;
    HEAP32[hp >> 2] = img ? img.height : 0;
    return img ? 1 : 0;
  },

  // A text rendered white on a canvas of its own, wrapped at wrap pixels (0: only at breaks).
  tvk_image_text__deps: ['$TVK'],
  tvk_image_text: function (text, px, bold, wrap, align, wp, hp) {
    text = UTF8ToString(text);
    var font = TVK.font(px, bold);
    var m = TVK.ctx;
    m.save();
    m.font = font;
    var lines = [];
    text.split('\n').forEach(function (para) {
      if (wrap <= 0) { lines.push(para); return; }
      var words = para.split(' '), line = '';
      words.forEach(function (word) {
        var next = line ? line + ' ' + word : word;
        if (line && m.measureText(next).width > wrap) { lines.push(line); line = word; }
        else line = next;
      });
      lines.push(line);
    });
    var width = 0;
    lines.forEach(function (l) { width = Math.max(width, Math.ceil(m.measureText(l).width)); });
    m.restore();
    if (width <= 0) return 0;
    var skip = Math.ceil(px * 1.164);
    var c = document.createElement('canvas');
    c.width = width;
    c.height = skip * lines.length;
    var g = c.getContext('2d');
    g.font = font;
    g.fillStyle = '#fff';
    g.textBaseline = 'alphabetic';
    lines.forEach(function (l, i) {
      var lw = g.measureText(l).width;
      var x = align === 0 ? 0 : align === 2 ? width - lw : (width - lw) / 2;
      g.fillText(l, x, i * skip + Math.round(px * 0.928));
    });
    HEAP32[wp >> 2] = c.width;
    HEAP32[hp >> 2] = c.height;
    return TVK.add({ kind: 'image', image: c });
  },

  tvk_text_width__deps: ['$TVK'],
  tvk_text_width: function (text, px, bold) {
    var m = TVK.ctx;
    m.save();
    m.font = TVK.font(px, bold);
    var w = m.measureText(UTF8ToString(text)).width;
    m.restore();
    return Math.round(w);
  },

  // Pixels made at run time (RGBA rows from the top) into an image, new (id 0) or in place.
  tvk_image_pixels__deps: ['$TVK'],
  tvk_image_pixels: function (id, rgba, w, h) {
    var c;
    if (id && TVK.images[id]) c = TVK.images[id].image;
    if (!c || c.width !== w || c.height !== h) {
      c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      if (id) TVK.images[id] = { kind: 'image', image: c };
    }
    var data = new ImageData(new Uint8ClampedArray(HEAPU8.subarray(rgba, rgba + w * h * 4)), w, h);
    c.getContext('2d').putImageData(data, 0, 0);
    var prefix = id + '|';
    TVK.tinted.forEach(function (v, k) { if (k.startsWith(prefix)) TVK.tinted.delete(k); });
    return id || TVK.add({ kind: 'image', image: c });
  },

  // Draws the calls again inside each box. A call is 15 doubles: image, x, y, w, h, angle, r, g,
  // b, a, clipped, clip x, y, w, h; bounds are 4 ints a call, boxes 4 ints each.
  tvk_replay__deps: ['$TVK'],
  tvk_replay: function (boxes, nboxes, calls, ncalls, bounds) {
    if (!TVK.firstDraw) {
      TVK.firstDraw = performance.now();
      // What waits for the first screen (keeping the build for offline play) may start now.
      window.tavroskDrawn = true;
      window.dispatchEvent(new Event('tavrosk-drawn'));
    }
    var c = TVK.ctx;
    var F = HEAPF64, I = HEAP32;
    for (var b = 0; b < nboxes; b++) {
      var bx0 = I[(boxes >> 2) + b * 4], by0 = I[(boxes >> 2) + b * 4 + 1];
      var bx1 = I[(boxes >> 2) + b * 4 + 2], by1 = I[(boxes >> 2) + b * 4 + 3];
      c.save();
      c.beginPath();
      c.rect(bx0, by0, bx1 - bx0, by1 - by0);
      c.clip();
      c.globalAlpha = 1;
      c.fillStyle = TVK.clear;
      c.fillRect(bx0, by0, bx1 - bx0, by1 - by0);
      for (var i = 0; i < ncalls; i++) {
        var q = (bounds >> 2) + i * 4;
        if (!(I[q] < bx1 && bx0 < I[q + 2] && I[q + 1] < by1 && by0 < I[q + 3])) continue;
        var o = (calls >> 3) + i * 15;
        var id = F[o], x = F[o + 1], y = F[o + 2], w = F[o + 3], h = F[o + 4], angle = F[o + 5];
        var r = F[o + 6], g = F[o + 7], bl = F[o + 8], a = F[o + 9];
        var entry = id ? TVK.images[id] : null;
        if (id && !entry) continue;
        c.save();
        if (F[o + 10]) { c.beginPath(); c.rect(F[o + 11], F[o + 12], F[o + 13], F[o + 14]); c.clip(); }
        c.globalAlpha = a / 255;
        if (angle !== 0) {
          c.translate(x + w / 2, y + h / 2);
          c.rotate(angle * Math.PI / 180);
          c.translate(-(x + w / 2), -(y + h / 2));
        }
        var colour = 'rgb(' + r + ',' + g + ',' + bl + ')';
        if (!entry || entry.kind === 'white') {
          c.fillStyle = colour;
          c.fillRect(x, y, w, h);
        } else if (entry.kind === 'shape') {
          var kx = w / Math.max(1, entry.w), ky = h / Math.max(1, entry.h);
          var rad = entry.radius * Math.min(kx, ky);
          if (entry.ring > 0) {
            var ring = entry.ring * Math.min(kx, ky);
            TVK.roundRect(c, x + ring / 2, y + ring / 2, w - ring, h - ring, Math.max(0, rad - ring / 2));
            c.strokeStyle = colour;
            c.lineWidth = ring;
            c.stroke();
          } else {
            TVK.roundRect(c, x, y, w, h, rad);
            c.fillStyle = colour;
            c.fill();
          }
        } else if (entry.image) {
          c.drawImage(TVK.tint(id, entry.image, r, g, bl), x, y, w, h);
        }
        c.restore();
      }
      c.restore();
    }
  },

  tvk_image_white__deps: ['$TVK'],
  tvk_image_white: function () { return TVK.add({ kind: 'white' }); },

  tvk_now_ms: function () { return performance.now(); },

  // The next frame: an animation frame at once, or a timer when the next work is later. A still
  // screen schedules nothing at all.
  tvk_schedule__deps: ['$TVK'],
  tvk_schedule: function (ms) {
    if (TVK.timer) { clearTimeout(TVK.timer); TVK.timer = null; }
    var frame = function () {
      if (TVK.raf) return;
      TVK.raf = requestAnimationFrame(function (t) {
        TVK.raf = 0;
        TVK.frames++;
        var start = performance.now();
        Module['_tvk_frame'](t);
        TVK.work.push(performance.now() - start);
        if (TVK.work.length > 2000) TVK.work.splice(0, 1000);
      });
    };
    if (ms <= 0) frame();
    else if (ms < 1e9) TVK.timer = setTimeout(function () { TVK.timer = null; frame(); }, ms);
  },

  tvk_frames__deps: ['$TVK'],
  tvk_frames: function () { return TVK.frames; },

  // The page's own text field over the app's field being edited, so the phone's keyboard,
  // autofill and accents work; kind: 0 text, 1 e-mail, 2 number, 3 password.
  tvk_field_show__deps: ['$TVK'],
  tvk_field_show: function (key, kind, text, limit, x, y, w, h) {
    var f = TVK.field;
    if (!f) {
      f = document.createElement('input');
      f.id = 'field';
      f.autocomplete = 'on';
      f.addEventListener('input', function () {
        var s = f.value;
        var n = lengthBytesUTF8(s) + 1, p = _malloc(n);
        stringToUTF8(s, p, n);
        Module['_tvk_field_text'](p);
        _free(p);
      });
      f.addEventListener('blur', function () { if (TVK.field === f && f.style.display !== 'none') Module['_tvk_field_blur'](); });
      document.body.appendChild(f);
      TVK.field = f;
    }
    var ratio = window.devicePixelRatio || 1;
    var r = TVK.canvas.getBoundingClientRect();
    f.style.left = (r.left + x / ratio) + 'px';
    f.style.top = (r.top + y / ratio) + 'px';
    f.style.width = (w / ratio) + 'px';
    f.style.height = (h / ratio) + 'px';
    f.style.fontSize = Math.max(16, h * 0.42 / ratio) + 'px';
    key = UTF8ToString(key);
    if (TVK.fieldKey !== key) {
      TVK.fieldKey = key;
      f.type = ['text', 'email', 'text', 'password'][kind] || 'text';
      // A number field shows the digit keyboard but keeps leading zeros and typed order.
      f.inputMode = kind === 2 ? 'numeric' : kind === 1 ? 'email' : 'text';
      f.pattern = kind === 2 ? '[0-9]*' : '';
      f.setAttribute('data-kind', ['text', 'email', 'number', 'password'][kind] || 'text');
      f.maxLength = limit > 0 ? limit : 524288;
      f.value = UTF8ToString(text);
      f.style.display = 'block';
      f.focus();
    }
  },

  tvk_field_hide__deps: ['$TVK'],
  tvk_field_hide: function () {
    if (!TVK.field || TVK.field.style.display === 'none') return;
    TVK.fieldKey = '';
    TVK.field.style.display = 'none';
    TVK.field.blur();
  },

  // Web Audio starts only after the first touch or key; a sound asked for before is skipped
  // rather than held back to play late.
  tvk_audio_play__deps: ['$TVK'],
  tvk_audio_play: function (key, path, volume, loop) {
    var url = TVK.url(UTF8ToString(path));
    var ctx = TVK.audioContext();
    if (!ctx || ctx.state !== 'running') return;
    var start = function (buffer) {
      var node = ctx.createBufferSource();
      node.buffer = buffer;
      node.loop = !!loop;
      var gain = ctx.createGain();
      gain.gain.value = volume;
      node.connect(gain).connect(ctx.destination);
      var list = TVK.voices.get(key) || [];
      list.push(node);
      TVK.voices.set(key, list);
      node.onended = function () {
        var l = TVK.voices.get(key);
        if (l) TVK.voices.set(key, l.filter(function (n) { return n !== node; }));
      };
      node.start();
    };
    var clip = TVK.clips.get(url);
    if (clip && clip !== 'loading') { start(clip); return; }
    var waiting = TVK.pending;
    var queue = waiting.get(url);
    if (queue) { queue.push(start); return; }
    waiting.set(url, [start]);
    TVK.clips.set(url, 'loading');
    fetch(url).then(function (r) { if (!r.ok) throw new Error(r.status); return r.arrayBuffer(); })
      .then(function (bytes) { return ctx.decodeAudioData(bytes); })
      .then(function (buffer) {
        TVK.clips.set(url, buffer);
        var q = waiting.get(url) || [];
        waiting.delete(url);
        q.forEach(function (s) { s(buffer); });
      })
      .catch(function (err) {
        // Asked for again at its next play.
        TVK.clips.delete(url);
        waiting.delete(url);
        console.warn('cannot play the sound ' + url + ': ' + err);
      });
  },

  tvk_audio_stop__deps: ['$TVK'],
  tvk_audio_stop: function (key) {
    var list = TVK.voices.get(key) || [];
    TVK.voices.delete(key);
    list.forEach(function (n) { try { n.stop(); } catch (e) {} });
  },

  tvk_audio_stop_all__deps: ['$TVK'],
  tvk_audio_stop_all: function () {
    TVK.voices.forEach(function (list) { list.forEach(function (n) { try { n.stop(); } catch (e) {} }); });
    TVK.voices.clear();
  },

  // The confirmation dialog on the page: a button a choice; index -1 is a dismiss. It is modal
  // (a shade over the whole page takes every touch beside it), it takes no answer for a moment
  // after it opens, and it opens in the half of the screen away from the touch that opened it,
  // so that a double tap never lands on one of its buttons.
  tvk_dialog_show__deps: ['$TVK'],
  tvk_dialog_show: function (title, message, labels, count) {
    var ARMED_AFTER_MS = 700;
    var shade = document.createElement('div');
    shade.id = 'dialog-shade';
    var box = document.createElement('div');
    box.id = 'dialog';
    box.setAttribute('role', 'alertdialog');
    box.setAttribute('aria-modal', 'true');
    box.className = 'waiting';
    var h = document.createElement('h2');
    h.textContent = UTF8ToString(title);
    var p = document.createElement('p');
    p.textContent = UTF8ToString(message);
    var row = document.createElement('div');
    row.className = 'choices';
    box.appendChild(h);
    box.appendChild(p);
    box.appendChild(row);
    var close = function (index) {
      if (!TVK.dialog) return;
      TVK.dialog = null;
      box.remove();
      shade.remove();
      Module['_tvk_dialog_answer'](index);
    };
    for (var i = 0; i < count; i++) {
      (function (index) {
        var b = document.createElement('button');
        b.textContent = UTF8ToString(HEAP32[(labels >> 2) + index]);
        b.disabled = true;
        b.addEventListener('click', function () { close(index); });
        row.appendChild(b);
      })(i);
    }
    var at = TVK.lastDown;
    if (at && at[1] >= window.innerHeight / 2) box.classList.add('above');
    else if (at) box.classList.add('below');
    shade.addEventListener('pointerdown', function (e) { e.preventDefault(); });
    document.body.appendChild(shade);
    document.body.appendChild(box);
    // Should the box still be under the touch (a short screen), it goes to the other end.
    if (at && Array.prototype.some.call(row.children, function (b) {
      var r = b.getBoundingClientRect();
      return at[0] >= r.left - 16 && at[0] <= r.right + 16 && at[1] >= r.top - 16 && at[1] <= r.bottom + 16;
    })) {
      box.classList.toggle('above');
      box.classList.toggle('below');
    }
    setTimeout(function () {
      box.classList.remove('waiting');
      Array.prototype.forEach.call(row.children, function (b) { b.disabled = false; });
    }, ARMED_AFTER_MS);
    TVK.dialog = { dismiss: function () { close(-1); } };
    // The box has the focus, not a choice: a key held down from before answers nothing.
    box.tabIndex = -1;
    box.focus();
  },

  // The canvas as a PNG, offered to share (phones) or saved as a download.
  tvk_capture__deps: ['$TVK'],
  tvk_capture: function (name) {
    name = UTF8ToString(name);
    TVK.canvas.toBlob(function (blob) {
      if (!blob) return;
      var file = typeof File === 'function' ? new File([blob], name, { type: 'image/png' }) : null;
      if (file && navigator.canShare && navigator.canShare({ files: [file] })) {
        navigator.share({ files: [file], title: name }).catch(function () {});
        return;
      }
      var a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = name;
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(function () { URL.revokeObjectURL(a.href); }, 10000);
    }, 'image/png');
    return 1;
  },

  // The data folder lives in IndexedDB, a record a file (store.js): read before the app starts,
  // then each write or removal is one record's change, reported back with its serial.
  $TVK_storage_done: function (serial, error) {
    var n = lengthBytesUTF8(error) + 1, p = _malloc(n);
    stringToUTF8(error, p, n);
    Module['_tvk_storage_done'](serial, p);
    _free(p);
  },

  tvk_storage_put__deps: ['$TVK_storage_done'],
  tvk_storage_put: function (serial, path, bytes, size) {
    TavroskStore.put(UTF8ToString(path), HEAPU8.slice(bytes, bytes + size), function (error) {
      TVK_storage_done(serial, error);
    });
  },

  tvk_storage_remove__deps: ['$TVK_storage_done'],
  tvk_storage_remove: function (serial, path) {
    TavroskStore.remove(UTF8ToString(path), function (error) { TVK_storage_done(serial, error); });
  },

  // 0 when another tab has this file's student open.
  tvk_storage_claim: function (path) { return TavroskStore.claim(UTF8ToString(path)); },

  // A report's post kept for the service worker, which sends it when the network is back and
  // no page is open (store.js).
  tvk_http_keep: function (key, url, body, clears) {
    TavroskStore.keep(UTF8ToString(key), UTF8ToString(url), UTF8ToString(body), UTF8ToString(clears));
  },
  tvk_http_drop: function (key) { TavroskStore.drop(UTF8ToString(key)); },

  // The page's setting ?log=console: the app's debug log to the console as well (it is kept in
  // the app's own bounded log in any case).
  tvk_log_to_console: function () {
    try { return new URLSearchParams(location.search).get('log') === 'console' ? 1 : 0; } catch (e) { return 0; }
  },

  tvk_page_origin: function () {
    var s = location.origin;
    var n = lengthBytesUTF8(s) + 1, p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
  },

  tvk_status: function (text) {
    var e = document.getElementById('status');
    if (e) e.textContent = UTF8ToString(text);
    document.documentElement.setAttribute('data-app', UTF8ToString(text));
  },

  // The cameras through getUserMedia: each opened one is a video element fed by its stream; a
  // frame counts as new when the video's time has moved on.
  tvk_camera_available: function () {
    return navigator.mediaDevices && navigator.mediaDevices.getUserMedia && window.isSecureContext ? 1 : 0;
  },

  tvk_camera_open__deps: ['$TVK'],
  tvk_camera_open: function (front, width, height) {
    TVK.cameras = TVK.cameras || [null];
    var cam = { front: !!front, width: width, height: height, video: null, stream: null, last: -1, canvas: null, want: false };
    TVK.cameras.push(cam);
    return TVK.cameras.length - 1;
  },

  tvk_camera_play__deps: ['$TVK'],
  tvk_camera_play: function (id) {
    var cam = TVK.cameras && TVK.cameras[id];
    if (!cam || cam.want) return;
    cam.want = true;
    var video = { facingMode: cam.front ? 'user' : 'environment' };
    if (cam.width > 0) video.width = { ideal: cam.width };
    if (cam.height > 0) video.height = { ideal: cam.height };
    navigator.mediaDevices.getUserMedia({ video: video, audio: false }).then(function (stream) {
      if (!cam.want) { stream.getTracks().forEach(function (t) { t.stop(); }); return; }
      cam.stream = stream;
      var v = cam.video || document.createElement('video');
      v.muted = true;
      v.playsInline = true;
      v.srcObject = stream;
      cam.video = v;
      v.play().catch(function (err) { console.warn('the camera does not play: ' + err); });
      TVK.wake();
    }).catch(function (err) {
      cam.want = false;
      console.warn('no camera: ' + err);
    });
  },

  tvk_camera_stop__deps: ['$TVK'],
  tvk_camera_stop: function (id) {
    var cam = TVK.cameras && TVK.cameras[id];
    if (!cam) return;
    cam.want = false;
    if (cam.stream) cam.stream.getTracks().forEach(function (t) { t.stop(); });
    cam.stream = null;
    if (cam.video) cam.video.srcObject = null;
  },

  tvk_camera_close__deps: ['$TVK', 'tvk_camera_stop'],
  tvk_camera_close: function (id) {
    _tvk_camera_stop(id);
    if (TVK.cameras) TVK.cameras[id] = null;
  },

  tvk_camera_frame_size__deps: ['$TVK'],
  tvk_camera_frame_size: function (id, wp, hp) {
    var cam = TVK.cameras && TVK.cameras[id];
    var v = cam && cam.video;
    if (!v || !cam.stream || v.readyState < 2 || !v.videoWidth || v.currentTime === cam.last) return 0;
    HEAP32[wp >> 2] = v.videoWidth;
    HEAP32[hp >> 2] = v.videoHeight;
    return 1;
  },

  tvk_camera_copy__deps: ['$TVK'],
  tvk_camera_copy: function (id, rgba, w, h) {
    var cam = TVK.cameras && TVK.cameras[id];
    var v = cam && cam.video;
    if (!v) return 0;
    if (!cam.canvas) cam.canvas = document.createElement('canvas');
    var c = cam.canvas;
    if (c.width !== w || c.height !== h) { c.width = w; c.height = h; }
    var g = c.getContext('2d', { willReadFrequently: true });
    g.drawImage(v, 0, 0, w, h);
    HEAPU8.set(g.getImageData(0, 0, w, h).data, rgba);
    cam.last = v.currentTime;
    return 1;
  },
});
