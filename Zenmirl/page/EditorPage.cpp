// The page calls. Arguments go inline into the script text (PageLiterals.hpp), so that the page sees
// exactly the values the application meant.
#include "Zenmirl/page/EditorPage.hpp"

#include "Zenmirl/common/JsonFields.hpp"
#include "Zenmirl/page/PageLiterals.hpp"
#include "core/Uuid.hpp"

#include <charconv>
#include <utility>

namespace zenmirl {

namespace {

using nlohmann::json;

// A number of milliseconds as the page expects it: always with a fractional part (200.0, 12.5).
std::string decimalWithFraction(double value) {
    // Holds the shortest text that reads back as the same double, which fits well within 64
    // characters.
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, end);
    // A point or an exponent already marks the text as no plain integer, and the "n" catches inf
    // and nan. So 200 becomes "200.0", while 12.5 stays as it is.
    if (text.find_first_of(".en") == std::string::npos)
        text += ".0";
    return text;
}

std::string page(const std::string& function, const std::string& arguments = "") {
    return "window.zenMirl." + function + "(" + arguments + ")";
}

// Carets of notes the page made up ids for are not worth keeping, and a page that keeps making
// them up cannot make the application hold more than this many.
constexpr std::size_t maximumCarets = 10000;
// The largest integer up to which a JavaScript number holds every integer exactly.
constexpr std::int64_t largestPosition = (std::int64_t{1} << 53) - 1;

} // namespace

EditorPage::EditorPage(AppContext& app) : app_(app) {}

void EditorPage::makeView(const platform::Rect& frame) {
    web_ = app_.platform.makeWebView({"zenMirl", frame, false});
    web_->setDelegate(weak_from_this());
}

void EditorPage::loadBundled() {
    auto resources = app_.platform.application().resourcesFolder();
    auto editor = resources ? *resources / "Editor" : std::filesystem::path();
    // The folder is tested first, so the empty path standing in for a missing one is never looked
    // up.
    if (!resources || !entryExists(*app_.files, editor / "index.html", mirl::LinkRule::follow))
        app_.platform.application().fatal(
            "Missing bundled editor. Build the application tree with scripts/build.sh.");
    web_->loadFile(editor / "index.html", editor);
}

void EditorPage::reloadWith(std::string library) {
    // Stored before the reload begins, so the new library is in place by the time the page comes
    // up.
    initialLibrary_ = std::move(library);
    web_->reload();
}

void EditorPage::webContentProcessDidTerminate() {
    ready_ = false;
    // A page that dies again before it was back still owes the report of the first composition.
    lostComposition_ = std::exchange(composing_, false) || lostComposition_;
    if (auto app = listeners_.app.lock())
        app->pageLost();
}

void EditorPage::remember(const std::string& type, const json& body) {
    if (type == "composing") {
        // A missing or malformed value counts as not composing.
        composing_ = fields::boolMember(body, "value").value_or(false);
        return;
    }
    auto id = fields::stringMember(body, "id");
    auto anchor = fields::integerMember(body, "anchor", 0, largestPosition);
    auto head = fields::integerMember(body, "head", 0, largestPosition);
    // All three fields must be valid, or the caret remembered earlier for that note stays.
    if (!id || !anchor || !head || !mirl::isUUID(*id))
        return;
    // At the limit, known notes can still move their carets; only new ids are turned away.
    if (carets_.size() >= maximumCarets && !carets_.contains(*id))
        return;
    carets_[*id] = {*anchor, *head};
}

// Hands a fresh page the remembered carets and the text typed meanwhile. A caret with anchor 3 and
// head 7 goes over as [3, 7] under its note's id.
void EditorPage::resume(const std::string& typed, std::function<void(bool)> done) {
    json carets = json::object();
    for (const auto& [id, caret] : carets_)
        carets[id] = json::array({caret.anchor, caret.head});
    // The loss is cleared as the call is made, whether or not the page answers.
    lostComposition_ = false;
    call(page("resume", carets.dump() + ", " + stringLiteral(typed)),
         [done = std::move(done), typed = !typed.empty()](const std::optional<json>& answer) {
             // With nothing typed, done gets true whatever the answer. Otherwise only a literal
             // true from the page counts, so a script error or another value reports false.
             if (done)
                 done(!typed || (answer && answer->is_boolean() && answer->get<bool>()));
         });
}

// The common way to the page for everything but the asynchronous scripts. Before the page is ready
// the script is dropped, not queued, and the completion is not called, so a caller must not depend
// on it.
void EditorPage::call(const std::string& script, Completion completion) {
    if (!ready_ || !web_)
        return;
    // The callback holds the application rather than this object, so it can still log after the
    // EditorPage is gone.
    web_->evaluateJavaScript(script,
                             [app = &app_.platform.application(), completion](platform::ScriptResult result) {
                                 if (!result.succeeded())
                                     app->log("Editor bridge error: " + *result.error);
                                 // A failed script is logged and then reaches the completion as no
                                 // value.
                                 if (completion)
                                     completion(result.succeeded() ? result.value : std::nullopt);
                             });
}

void EditorPage::load(const std::string& library) {
    // Kept even when the page is not ready and the call itself is dropped.
    initialLibrary_ = library;
    call(page("load", library));
}

void EditorPage::loadChanged(const std::string& changes) {
    call(page("loadChanged", changes));
}

void EditorPage::reopen(const std::string& library) {
    initialLibrary_ = library;
    // Both calls go in one script, so no other script comes between them and activate is not
    // reached if load throws. The library text is inserted a second time just to read its
    // activeID.
    call(page("load", library + ", true") + "; " + page("activate", "(" + library + ").activeID"));
}

void EditorPage::saved(bool stored, const std::map<std::string, std::int64_t>& generations) {
    if (generations.empty()) {
        call(page("saved", boolText(stored)));
        return;
    }
    const std::string held = json(generations).dump(-1, ' ', false, json::error_handler_t::replace);
    call(page("saved", std::string(boolText(stored)) + ", " + held));
}

void EditorPage::notice(const std::string& text) {
    call(page("notice", stringLiteral(text)));
}

void EditorPage::libraryUnreadable(const std::string& path) {
    call(page("libraryUnreadable", stringLiteral(path)));
}

void EditorPage::setPinned(bool pinned) {
    call(page("setPinned", boolText(pinned)));
}

void EditorPage::setDragHover(bool hovering) {
    call(page("setDragHover", boolText(hovering)));
}

void EditorPage::statusIcon(bool shown, bool trayPresent) {
    call(page("statusIcon", std::string(boolText(shown)) + "," + boolText(trayPresent)));
}

void EditorPage::launchAtLogin(bool enabled) {
    call(page("launchAtLogin", boolText(enabled)));
}

void EditorPage::monitoring(bool granted) {
    call(page("monitoring", boolText(granted)));
}

void EditorPage::triggers(const json& support) {
    call(page("triggers", support.dump()));
}

void EditorPage::focus(Completion done) {
    call(page("focus"), std::move(done));
}

void EditorPage::prepareNativeAnimation() {
    call(page("prepareNativeAnimation"));
}

void EditorPage::animate(bool show, bool reduce, std::optional<double> milliseconds) {
    // Any motion ends the painted rest state. Both fields change even if the page is not ready,
    // and the raised count tells a pending restForSnapshot that its result is out of date.
    paintedAtRest_ = false;
    ++motions_;
    std::string arguments = std::string(boolText(show)) + ", " + boolText(reduce);
    // Without a duration the argument is left out altogether. Showing for 200 ms gives "true,
    // false, 200.0".
    if (milliseconds)
        arguments += ", " + decimalWithFraction(*milliseconds);
    call(page("animate", arguments));
}

void EditorPage::guideShown(const std::string& reason) {
    call(page("guideShown", stringLiteral(reason)));
}

void EditorPage::guideHidden() {
    call(page("guideHidden"));
}

void EditorPage::configureGuide(const json& state, bool freshUser) {
    // Progress that is not valid text goes to the page as no progress at all.
    std::string text = "null";
    // dump throws on a string that is not valid UTF-8.
    try {
        text = state.dump();
    } catch (const json::exception&) {
        text = "null";
    }
    call(page("configureGuide", text + ", " + boolText(freshUser)));
}

void EditorPage::shortcuts(const std::vector<int>& groups) {
    std::string list;
    // Keeps the caller's order; an empty list is sent as "[]".
    for (int group : groups) {
        if (!list.empty())
            list += ", ";
        list += std::to_string(group);
    }
    call(page("shortcuts", "[" + list + "]"));
}

void EditorPage::updateSettings(const std::string& version, bool automatic, bool packageManager) {
    call(page("updateSettings",
              stringLiteral(version) + "," + boolText(automatic) + "," + boolText(packageManager)));
}

void EditorPage::animationSettings(bool disabled, int showMs, int hideMs) {
    call(page("animationSettings",
              std::string(boolText(disabled)) + "," + std::to_string(showMs) + "," + std::to_string(hideMs)));
}

void EditorPage::setFontSize(int size) {
    call(page("setFontSize", std::to_string(size)));
}

void EditorPage::newTab() {
    call(page("newTab"));
}

void EditorPage::sortSelection() {
    call(page("sortSelection"));
}

void EditorPage::foldAction(bool unmark) {
    // Without unmark the call has no argument at all, so the page sees undefined rather than
    // false.
    call(page("foldAction", unmark ? "true" : ""));
}

void EditorPage::allFolds(const std::string& id, bool collapse) {
    // The identifier goes into the script text between quotes, so only a UUID is let through.
    if (!mirl::isUUID(id))
        return;
    call(page("allFolds", "'" + id + "'," + boolText(collapse)));
}

void EditorPage::find(bool open) {
    call(page("find", boolText(open)));
}

void EditorPage::undo() {
    call(page("undo"));
}

void EditorPage::redo() {
    call(page("redo"));
}

void EditorPage::runSmokeTest(std::function<void(const platform::ScriptResult&)> done) {
    // Goes straight to the view, past the ready test in call, so makeView must have run. The
    // script is awaited, and done gets its final result.
    web_->callAsyncJavaScript("return await window.zenMirl.runSmokeTest()", std::move(done));
}

void EditorPage::restForSnapshot(std::function<void(const platform::ScriptResult&)> done) {
    // The inner frame callback runs one frame after the outer one, so the rest state has had a
    // frame to be painted before the script ends.
    web_->callAsyncJavaScript("window.zenMirl.prepareNativeAnimation(); "
                              "await new Promise(r=>requestAnimationFrame(()=>requestAnimationFrame(r)));",
                              weakly([done = std::move(done), motions = motions_](
                                         EditorPage& self, const platform::ScriptResult& result) {
                                  // If the count was 4 at the start and animate has since made it
                                  // 5, the page is no longer at rest and the flag stays false.
                                  // done is called either way, as long as this object still
                                  // exists.
                                  if (result.succeeded() && motions == self.motions_)
                                      self.paintedAtRest_ = true;
                                  done(result);
                              }));
}

void EditorPage::freezeShowMotion(int milliseconds, std::function<void(const platform::ScriptResult&)> done) {
    // The script starts a motion itself instead of going through animate, so the same two fields
    // are updated here.
    paintedAtRest_ = false;
    ++motions_;
    // The motion is paused and set to the given moment, and two frames are awaited so that moment
    // can be painted. If the surface has no animation, the script throws and done receives the
    // failure.
    web_->callAsyncJavaScript(
        "window.zenMirl.animate(true,false);\n"
        "const animation=document.getElementById('surface').getAnimations()[0];\n"
        "animation.pause(); animation.currentTime=" +
            std::to_string(milliseconds) +
            ";\n"
            "await new Promise(resolve=>requestAnimationFrame(()=>requestAnimationFrame(resolve)));",
        std::move(done));
}

void EditorPage::previewFolds() {
    call(page("previewFolds"));
}

} // namespace zenmirl
