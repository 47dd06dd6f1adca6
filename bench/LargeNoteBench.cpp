// One keystroke in a 1 MB note, on the native side: the main thread's work from the `changed`
// message arriving as a JavaScriptCore string (what the Linux web view's handler is given) to the
// change handed to the storage queue, with the application on the simulated platform. Beside it the
// parts (the handler's parse of the engine's UTF-16 string; the hand-over of a parsed message), what
// the UTF-8 way would cost (the GLib interface's read of the string, the parse of its UTF-8 bytes),
// the bridge script's part in the page's engine, and two anchors on the same bytes:
// nlohmann::json::parse alone and a plain copy of the message.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/page/EditorPage.hpp"
#include "bench/BenchApp.hpp"
#include "bench/BenchLibrary.hpp"
#include "core/DraftJson.hpp"
#include "core/ScriptJson.hpp"
#include "platform/linux/gtk/PageMessageText.hpp"
#include "platform/sim/SimPlatform.hpp"

#include <JavaScriptCore/JavaScript.h>
#include <benchmark/benchmark.h>
#include <jsc/jsc.h>

namespace zenmirl::bench {
namespace {

constexpr std::size_t noteBytes = 1024 * 1024;

// The page benchmark's note: CJK prose with a line break every 64 characters or so.
std::string largeText() {
    const std::string line = "这是一行用来测量的文字，Zenmirl 记事本。这是一行用来测量的文字，Zenmirl "
                             "记事本。这是一行用来测量的文字，Zenmirl 记事本。\n";
    std::string text;
    while (text.size() < noteBytes)
        text += line;
    return text;
}

// The message as the page's JSON.stringify writes it.
std::string changedMessage(const std::string& id, const std::string& text, std::int64_t generation) {
    std::string message = R"({"type":"changed","id":")";
    message += id;
    message += R"(","text":)";
    message += nlohmann::json(text).dump();
    message += R"(,"generation":)";
    message += std::to_string(generation);
    message += R"(,"folds":[]})";
    return message;
}

// A JavaScript string of the UTF-8 text, as the page's message reaches the handler.
JSCValue* stringValue(JSCContext* context, const std::string& text) {
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return value;
}

// The same string as the engine's own value, which is what the handler reads.
JSValueRef engineString(JSContextRef context, const std::string& text) {
    JSStringRef string = JSStringCreateWithUTF8CString(text.c_str());
    JSValueRef value = JSValueMakeString(context, string);
    JSValueProtect(context, value);
    JSStringRelease(string);
    return value;
}

// The handler's own steps: the string read, parsed, handed on.
void deliver(JSContextRef context, JSValueRef value, platform::WebViewDelegate& delegate) {
    auto body = platform::linux_::pageMessageBody(context, value);
    if (body)
        delegate.didReceiveScriptMessage(platform::ScriptMessage{"zenMirl", std::move(*body), true});
}

// part 0: the whole handler; 1: only the hand-over of a parsed message to the application.
void keystroke(benchmark::State& state, bool parsedAlready) {
    SimApp launched;
    launched.syncInto(launched.folder.path() / "sync");
    auto library = mirl::bench::library(1, 64);
    std::string text = largeText();
    library.notes[0].text = text;
    const std::string id = library.notes[0].id;
    launched.writeRecovery(mirl::encodeLibrary(library));
    launched.launch();
    auto& page = launched.page();

    JSGlobalContextRef context = JSGlobalContextCreate(nullptr);
    std::int64_t generation = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        page.clearScripts();
        text.back() = generation % 2 ? 'a' : 'b';
        const std::string message = changedMessage(id, text, ++generation);
        JSValueRef value = engineString(context, message);
        if (parsedAlready) {
            auto body = mirl::parseScriptJson(message);
            state.ResumeTiming();
            launched.app->page().didReceiveScriptMessage(
                platform::ScriptMessage{"zenMirl", std::move(*body), true});
        } else {
            state.ResumeTiming();
            deliver(context, value, launched.app->page());
        }
        state.PauseTiming();
        JSValueUnprotect(context, value);
        launched.sim.runUntilIdle();
        if (page.scripts.size() != 1 || page.scripts[0].text != "window.zenMirl.saved(true)") {
            for (const auto& script : page.scripts)
                std::fprintf(stderr, "%.200s\n", script.text.c_str());
            state.SkipWithError("the change was not answered with saved(true)");
            break;
        }
        state.ResumeTiming();
    }
    JSGlobalContextRelease(context);
}

void largeNoteKeystroke(benchmark::State& state) {
    keystroke(state, false);
}

void largeNoteHandOver(benchmark::State& state) {
    keystroke(state, true);
}

struct Message {
    Message() : text(changedMessage("00000000-0000-4000-8000-000000000001", largeText(), 1001)) {}
    std::string text;
};

const Message& message() {
    static const Message made;
    return made;
}

void largeNoteReadString(benchmark::State& state) {
    JSCContext* context = jsc_context_new();
    const std::string& bytes = message().text;
    JSCValue* value = stringValue(context, bytes);
    for (auto _ : state) {
        GBytes* text = jsc_value_to_string_as_bytes(value);
        benchmark::DoNotOptimize(text);
        g_bytes_unref(text);
    }
    g_object_unref(value);
    g_object_unref(context);
}

void largeNoteParseUTF16(benchmark::State& state) {
    JSGlobalContextRef context = JSGlobalContextCreate(nullptr);
    JSValueRef value = engineString(context, message().text);
    for (auto _ : state) {
        auto body = platform::linux_::pageMessageBody(context, value);
        benchmark::DoNotOptimize(body);
    }
    JSValueUnprotect(context, value);
    JSGlobalContextRelease(context);
}

void largeNoteParse(benchmark::State& state) {
    for (auto _ : state) {
        auto body = mirl::parseScriptJson(message().text);
        benchmark::DoNotOptimize(body);
    }
}

void largeNoteNlohmannAnchor(benchmark::State& state) {
    for (auto _ : state) {
        auto body = nlohmann::json::parse(message().text);
        benchmark::DoNotOptimize(body);
    }
}

// The bridge script's part in the page's engine: the message handed from the page's world to the
// handler, with String.prototype.toWellFormed (range 1) and with the regular expression it falls
// back to (range 0).
void largeNoteBridge(benchmark::State& state) {
    JSCContext* context = jsc_context_new();
    std::string script = "var posted = 0;\n"
                         "var window = {webkit: {messageHandlers: {zenMirl: {postMessage: (m) => { posted += "
                         "m.length; }}}}};\n"
                         "var listener;\n"
                         "var document = {addEventListener: (type, f) => { listener = f; }};\n"
                         "var location = {href: 'file:///page/index.html'};\n";
    if (state.range(0) == 0)
        script += "delete String.prototype.toWellFormed;\n";
    script += platform::linux_::bridgeScript("zenMirl", "file:///page/index.html");
    g_object_unref(jsc_context_evaluate(context, script.c_str(), -1));
    JSCValue* detail = stringValue(context, message().text);
    jsc_context_set_value(context, "detail", detail);
    g_object_unref(detail);
    const char* post = "listener({detail}); posted";
    for (auto _ : state)
        g_object_unref(jsc_context_evaluate(context, post, -1));
    g_object_unref(context);
}

void largeNoteMemcpyAnchor(benchmark::State& state) {
    const std::string& bytes = message().text;
    for (auto _ : state) {
        std::string copy(bytes);
        benchmark::DoNotOptimize(copy.data());
    }
}

BENCHMARK(largeNoteKeystroke)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(largeNoteHandOver)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(largeNoteParseUTF16)->Unit(benchmark::kMillisecond);
BENCHMARK(largeNoteReadString)->Unit(benchmark::kMillisecond);
BENCHMARK(largeNoteParse)->Unit(benchmark::kMillisecond);
BENCHMARK(largeNoteNlohmannAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(largeNoteBridge)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(largeNoteMemcpyAnchor)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zenmirl::bench
