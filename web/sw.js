// The page's service worker: the page's files kept in a cache named after
// their contents, so that a reload with no network runs as before. The web
// build writes the list and the name (sw_js.cmake); a new build makes a new
// cache, which replaces the old one once the new worker takes over.
//
// Every request of the page's own files is answered from the cache, and one
// not there yet (the docs) from the network, kept for the next time.
'use strict';

const cacheName = 'pelorix-@PELORIX_SITE_HASH@';
const files = [@PELORIX_SITE_FILES@];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(files))
                      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((names) => Promise.all(
      names.filter((n) => n.startsWith('pelorix-') && n !== cacheName)
           .map((n) => caches.delete(n))))
      .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(cacheName).then((cache) =>
    cache.match(request, { ignoreSearch: true }).then((kept) => kept || fetch(request).then(
      (response) => {
        if (response.ok) cache.put(request, response.clone());
        return response;
      }))));
});
