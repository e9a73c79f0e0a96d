// The page's side of play without a network: once the first screen is drawn (never before, so
// the first visit is not slowed), the service worker is registered and asked to keep the build;
// the browser is asked to keep the storage through its clean-ups. When the phone has too little
// room for the build, it is not kept and the student is told; the progress is never what gives.
(function () {
  'use strict';
  function ask(worker, message) {
    return new Promise(function (done) {
      var channel = new MessageChannel();
      channel.port1.onmessage = function (e) { done(e.data); };
      worker.postMessage(message, [channel.port2]);
    });
  }

  function keep() {
    if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(function () {});
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    navigator.serviceWorker.register('sw.js').then(function () {
      return navigator.serviceWorker.ready;
    }).then(function (ready) {
      return ask(ready.active, { type: 'update' });
    }).then(function (answer) {
      document.documentElement.setAttribute('data-offline', answer.outcome);
      if (answer.outcome === 'no room') {
        TavroskStore.say('Pouco espaço no aparelho: o Tavrosk não ficará guardado para jogar sem internet. O progresso continua guardado.', false);
      } else if (answer.outcome === 'failed') {
        console.warn('the build is not kept for offline play: ' + answer.error);
      }
    }).catch(function (err) { console.warn('no offline play: ' + err); });
  }

  if (window.tavroskDrawn) keep();
  else window.addEventListener('tavrosk-drawn', keep, { once: true });

  if ('serviceWorker' in navigator) {
    // The worker's Background Sync reaches the pages still open: the network is back, so the
    // waiting reports go.
    navigator.serviceWorker.addEventListener('message', function (e) {
      // (Only while the page itself is online: a word that came early would only fail again.)
      if (e.data && e.data.type === 'online' && navigator.onLine) window.dispatchEvent(new Event('online'));
    });
    // Without a network, the browser is asked to say when it is back.
    window.addEventListener('offline', TavroskStore.askForSync);
  }
})();
