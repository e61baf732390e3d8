// The web host's side of the page: each function hands over to the page's
// object (Module.vorkelPage, made by vorkel-page.js), which owns the
// canvas, the keys, the sound and the report on <body>.
mergeInto(LibraryManager.library, {
  vorkel_draw_picture: function (rgba, width, height) {
    Module['vorkelPage'].drawPicture(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
  },
  vorkel_take_key: function () {
    return Module['vorkelPage'].takeKey();
  },
  vorkel_sound_rate: function () {
    return Module['vorkelPage'].soundRate();
  },
  vorkel_sound_frames_wanted: function () {
    return Module['vorkelPage'].soundFramesWanted();
  },
  vorkel_play_sound: function (stereo, frames) {
    Module['vorkelPage'].playSound(HEAP16.subarray(stereo >> 1, (stereo >> 1) + frames * 2));
  },
  vorkel_report_show_started: function () {
    Module['vorkelPage'].showStarted();
  },
  vorkel_report_key_wait: function () {
    Module['vorkelPage'].keyWait();
  },
  vorkel_report_video_mode: function (mode) {
    Module['vorkelPage'].videoMode(mode);
  },
  vorkel_report_live: function (frames, ticks, queueUnderruns, showTick, showSeconds, paused) {
    Module['vorkelPage'].reportLive(frames, ticks, queueUnderruns, showTick, showSeconds, paused);
  },
  vorkel_report_landed: function (frame, tick, seconds, frameCrc, paletteCrc) {
    Module['vorkelPage'].reportLanded(frame, tick, seconds, frameCrc >>> 0, paletteCrc >>> 0);
  },
  vorkel_show_display: function (shown) {
    Module['vorkelPage'].showDisplay(shown !== 0);
  },
  vorkel_draw_display: function (argb, width, height) {
    Module['vorkelPage'].drawDisplay(HEAPU32.subarray(argb >> 2, (argb >> 2) + width * height), width, height);
  },
  vorkel_report_stop: function (frame, tick, seconds, frameCrc, paletteCrc) {
    Module['vorkelPage'].reportStop(frame, tick, seconds, frameCrc >>> 0, paletteCrc >>> 0);
  },
  vorkel_report_end: function (status) {
    Module['vorkelPage'].reportEnd(status);
  },
});
