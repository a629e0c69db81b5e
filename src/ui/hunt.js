// The live-hunt section's script: takes the watcher's state pushed by the app.
window.__hunt = (state) => { window.huntState = state; };
