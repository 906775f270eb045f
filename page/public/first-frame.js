// Runs before the application's script: sizes the empty frame that index.html
// draws, and asks for the script (over a megabyte to parse and run) only once
// that frame is on screen, so the window shows its layout at once.
(function () {
  'use strict';
  // The editor's share as the opening frame computes it (frame/splitter.ts).
  var area = window.innerWidth - 264;
  var editor = document.querySelector('.ff-editor');
  if (editor && area > 0) {
    var share = Math.round((Math.max(180, area - 16 - 430) / area) * 1000) / 10;
    editor.style.flexBasis = share + '%';
  }
  var entry = document.querySelector('meta[name="pell-entry"]');
  requestAnimationFrame(function () {
    requestAnimationFrame(function () {
      // Benchmarks: the first frame has been drawn.
      var host = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pell;
      if (window.__pellBench && host) {
        host
          .postMessage({ cmd: 'bench_mark', args: { name: 'frame-painted' }, token: window.__pellToken })
          .catch(function () {});
      }
      if (!entry) return;
      var script = document.createElement('script');
      script.type = 'module';
      script.crossOrigin = '';
      script.src = entry.getAttribute('content');
      document.head.appendChild(script);
    });
  });
})();
