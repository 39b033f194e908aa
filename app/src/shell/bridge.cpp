#include "shell/bridge.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

namespace kestrow::shell {

namespace {

// Installed at document start in the top frame, before any script of the
// page. Each event name has an EventTarget of its own and every listener is a
// DOM event listener on it: a page whose framework tracks asynchronous work
// by patching addEventListener (zone.js) then sees its handler run in the
// context it registered from, although the shell calls the dispatcher from
// outside any of the page's tasks. Events that arrive for a name nobody
// listens to yet are held (at most 256 and 32 Mi characters per name, oldest
// dropped first) and handed to the first listener in order, one microtask
// after it registered; a later event is a task of its own, so it always comes
// after them.
constexpr std::string_view BRIDGE_SCRIPT = R"JS((() => {
  'use strict';
  if (window.quorvane) return;
  const channel = window.webkit.messageHandlers.quorvane;
  const KIND = 'quorvane-event';
  const targets = new Map();
  const held = new Map();
  const HELD_MAX = 256;
  const HELD_MAX_CHARS = 32 * 1024 * 1024;
  const channelFor = (name) => {
    let c = targets.get(name);
    if (!c) { c = { target: new EventTarget(), count: 0 }; targets.set(name, c); }
    return c;
  };
  const deliver = (c, event, payload) => {
    c.target.dispatchEvent(new CustomEvent(KIND, { detail: Object.freeze({ event, payload }) }));
  };
  const dispatch = (event, payload) => {
    const name = String(event);
    const text = String(payload);
    const c = targets.get(name);
    if (c && c.count > 0) { deliver(c, name, text); return; }
    let list = held.get(name);
    if (!list) { list = []; list.chars = 0; held.set(name, list); }
    list.push(text);
    list.chars += text.length;
    while (list.length > 1 && (list.length > HELD_MAX || list.chars > HELD_MAX_CHARS)) {
      list.chars -= list.shift().length;
    }
  };
  const listen = (event, handler) => {
    if (typeof handler !== 'function') return Promise.reject('handler is not a function');
    const name = String(event);
    const c = channelFor(name);
    const entry = (e) => handler(e.detail);
    c.target.addEventListener(KIND, entry);
    c.count += 1;
    if (held.has(name)) {
      queueMicrotask(() => {
        const list = held.get(name);
        held.delete(name);
        if (!list) return;
        for (const payload of list) deliver(c, name, payload);
      });
    }
    let removed = false;
    return Promise.resolve(() => {
      if (removed) return;
      removed = true;
      c.target.removeEventListener(KIND, entry);
      c.count -= 1;
    });
  };
  const text = (e) => (e instanceof Error ? e.message : String(e));
  const invoke = (command) => channel.postMessage({ cmd: String(command) }).then(
    (answer) => {
      if (answer && Object.prototype.hasOwnProperty.call(answer, 'err')) throw String(answer.err);
      return answer ? answer.ok : undefined;
    },
    (e) => { throw text(e); });
  Object.defineProperty(window, '__quorvane_dispatch', { value: dispatch });
  Object.defineProperty(window, 'quorvane', { value: Object.freeze({ listen, invoke }) });
  channel.postMessage({ cmd: '__ready' }).catch(() => {});
})();
)JS";

}  // namespace

std::string_view bridge_script() { return BRIDGE_SCRIPT; }

std::string Answer::envelope() const {
  if (!ok) return nlohmann::json{{"err", error}}.dump();
  // value_json comes from this file's own writers; a parse failure is a bug
  // here and is answered as an error rather than handed on.
  auto value = nlohmann::json::parse(value_json, nullptr, false);
  if (value.is_discarded()) return nlohmann::json{{"err", "malformed answer"}}.dump();
  return nlohmann::json{{"ok", std::move(value)}}.dump();
}

Bridge::Bridge(updater::UpdaterConfig updater, std::string version, Post post)
    : updater_(std::move(updater)), version_(std::move(version)), post_(std::move(post)) {}

void Bridge::run_in_background(std::function<Answer()> work, Reply reply) {
  try {
    std::thread([work = std::move(work), reply, post = post_]() mutable {
      Answer answer = work();
      post([reply = std::move(reply), answer = std::move(answer)]() mutable {
        reply(std::move(answer));
      });
    }).detach();
  } catch (const std::system_error& e) {
    reply(Answer::failure(std::string("cannot start a worker thread: ") + e.what()));
  }
}

void Bridge::invoke(std::string_view command, Reply reply) {
  if (command == "app_version") {
    reply(Answer::value(nlohmann::json(version_).dump()));
  } else if (command == "check_update") {
    run_in_background(
        [config = updater_, shared = shared_] {
          auto result = updater::check(config);
          if (!result) return Answer::failure(std::move(result).error());
          const std::lock_guard lock(shared->mutex);
          shared->found = *result;
          if (!*result) return Answer::value(R"({"available":false})");
          const auto& u = **result;
          return Answer::value(nlohmann::json{
              {"available", true},
              {"version", u.version},
              {"body", u.body},
              {"date", u.date}}.dump());
        },
        std::move(reply));
  } else if (command == "install_update") {
    run_in_background(
        [config = updater_, shared = shared_] {
          std::optional<updater::Update> update;
          {
            const std::lock_guard lock(shared->mutex);
            update = shared->found;
          }
          if (!update) return Answer::failure("no update available: check for an update first");
          auto result = updater::install(config, *update);
          if (!result) return Answer::failure(std::move(result).error());
          return Answer::value("null");
        },
        std::move(reply));
  } else if (command == "relaunch") {
    run_in_background(
        [] {
          auto result = updater::relaunch();
          if (!result) return Answer::failure(std::move(result).error());
          return Answer::failure("relaunch returned without starting the program");
        },
        std::move(reply));
  } else {
    reply(Answer::failure("unknown command: " + std::string(command)));
  }
}

}  // namespace kestrow::shell
