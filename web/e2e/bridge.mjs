// A stand-in for the shell's bridge (window.quorvane, see docs/page-bridge.md)
// for the browser tests, the benchmark and the sweep: "new-game" events are
// delivered the way the shell does, through window.__quorvane_dispatch.

/**
 * Runs in the page before its scripts (page.addInitScript(installBridge,
 * config)): answers "check_update" with `config.update` and
 * "install_update" with `config.installError` as its rejection, if any;
 * records every call and listen in window.__calls.
 */
export function installBridge(config) {
  const handlers = new Map();
  window.__calls = [];
  window.__quorvane_dispatch = (event, payload) => {
    for (const handler of handlers.get(event) ?? []) handler({ event, payload });
  };
  const answers = {
    check_update: () => Promise.resolve(config.update),
    app_version: () => Promise.resolve('1.0.0'),
    install_update: () =>
      config.installError ? Promise.reject(config.installError) : Promise.resolve(null),
    relaunch: () => new Promise(() => {}),
  };
  window.quorvane = {
    listen(event, handler) {
      window.__calls.push(`listen:${event}`);
      const list = handlers.get(event) ?? [];
      list.push(handler);
      handlers.set(event, list);
      return Promise.resolve(() => list.splice(list.indexOf(handler), 1));
    },
    invoke(command) {
      window.__calls.push(command);
      const answer = answers[command];
      return answer ? answer() : Promise.reject(`unknown command ${command}`);
    },
  };
}
