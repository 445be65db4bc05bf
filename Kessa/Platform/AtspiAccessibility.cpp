#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "Kessa/Platform/Accessibility.h"
#include "Kessa/Platform/WebTree.h"
#include "KessaCore/Base/Log.h"

namespace kessa {
namespace {

constexpr int kMessageTimeoutMs = 250;
// The search for the focused element when no focus event was seen for the process.
constexpr std::chrono::milliseconds kFocusSearchTime{150};
constexpr int kFocusSearchElements = 2000;
constexpr int kDocumentSearchElements = 2000;
constexpr int kAncestorLimit = 100;
// A toolkit sends one or the other, or both, when an element gains the focus.
constexpr const char* kFocusEvents[] = {"object:state-changed:focused", "focus:"};

// libatspi is not thread-safe and keeps one connection for the whole process, served on whichever
// context it was last given: a second thread of its own would take the events away from the first,
// and stop them altogether when it ends. So every handle shares one accessibility thread with a GLib
// main context of its own, alive while a handle is. The library must be initialised before it is
// given that context, or no events arrive.
class AtspiThread {
  public:
    static std::shared_ptr<AtspiThread> shared() {
        std::unique_lock lock(lifeMutex());
        static std::weak_ptr<AtspiThread> current;
        if (auto live = current.lock()) return live;
        // One that is still stopping lets go of the library first.
        lifeChanged().wait(lock, [] { return !running(); });
        running() = true;
        std::shared_ptr<AtspiThread> made(new AtspiThread);
        current = made;
        return made;
    }

    ~AtspiThread() {
        run([this] { g_main_loop_quit(loop_); });
        thread_.join();
        {
            std::lock_guard lock(lifeMutex());
            running() = false;
        }
        lifeChanged().notify_all();
    }

    AtspiThread(const AtspiThread&) = delete;
    AtspiThread& operator=(const AtspiThread&) = delete;

    // Whether the library reached the accessibility bus; set before the constructor returns.
    bool usable() const { return usable_; }

    // Runs the work on the accessibility thread and waits for its result.
    template <typename Work>
    auto run(Work work) -> decltype(work()) {
        using Result = decltype(work());
        auto job = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        auto future = job->get_future();
        auto* call = new std::function<void()>([job] { (*job)(); });
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            call, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        return future.get();
    }

    // What the focus events last said of the process: the element that gained the focus, and whether
    // it still has it. Accessibility thread only.
    struct Focus {
        AtspiAccessible* element = nullptr;
        bool focused = false;
    };
    const Focus* tracked(int32_t pid) const {
        auto found = focused_.find(pid);
        return found == focused_.end() ? nullptr : &found->second;
    }

    // The process of an application's bus name; none when the bus cannot tell. Accessibility thread
    // only.
    std::optional<int32_t> pidOf(AtspiAccessible* accessible) {
        const AtspiObject* base = ATSPI_OBJECT(accessible);
        if (base->app == nullptr || base->app->bus_name == nullptr) return std::nullopt;
        const std::string bus = base->app->bus_name;
        if (auto known = pids_.find(bus); known != pids_.end()) return known->second;
        GError* error = nullptr;
        const guint pid = atspi_accessible_get_process_id(accessible, &error);
        if (error != nullptr) {
            g_error_free(error);
            return std::nullopt;
        }
        if (pid == 0 || pid == static_cast<guint>(-1)) return std::nullopt;
        pids_[bus] = static_cast<int32_t>(pid);
        return static_cast<int32_t>(pid);
    }

  private:
    AtspiThread() {
        std::promise<void> ready;
        thread_ = std::thread([this, &ready] { loop(ready); });
        ready.get_future().wait();
    }

    static std::mutex& lifeMutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::condition_variable& lifeChanged() {
        static std::condition_variable changed;
        return changed;
    }
    static bool& running() {
        static bool running = false;
        return running;
    }

    void loop(std::promise<void>& ready) {
        pthread_setname_np(pthread_self(), "kessa.atspi");
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        // Without a bus the library has no connection to hand a context to: it would abort there.
        usable_ = atspi_init() <= 1;
        if (!usable_) {
            log("The accessibility interface could not be started.");
            ready.set_value();
            g_main_loop_run(loop_);
            g_main_loop_unref(loop_);
            g_main_context_pop_thread_default(context_);
            return;
        }
        atspi_set_main_context(context_);
        atspi_set_timeout(kMessageTimeoutMs, kMessageTimeoutMs);
        AtspiEventListener* listener = atspi_event_listener_new(onFocus, this, nullptr);
        for (const char* event : kFocusEvents) {
            GError* error = nullptr;
            if (!atspi_event_listener_register(listener, event, &error)) {
                log(std::string("The accessibility focus tracker could not follow \"") + event + "\".");
                if (error != nullptr) g_error_free(error);
            }
        }
        ready.set_value();
        g_main_loop_run(loop_);
        for (const char* event : kFocusEvents) atspi_event_listener_deregister(listener, event, nullptr);
        g_object_unref(listener);
        for (auto& [pid, focus] : focused_) g_object_unref(focus.element);
        focused_.clear();
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context_);
        // The context stays referenced by handles that may outlive this object.
    }

    static void onFocus(AtspiEvent* event, void* data) {
        auto* self = static_cast<AtspiThread*>(data);
        if (event->source != nullptr && event->type != nullptr) {
            // "focus:" names the element that gained the focus; the state change says which way.
            const bool gained = std::string_view(event->type).starts_with("focus:") || event->detail1 == 1;
            if (auto pid = self->pidOf(event->source)) self->note(*pid, event->source, gained);
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    void note(int32_t pid, AtspiAccessible* source, bool gained) {
        Focus& slot = focused_[pid];
        if (gained) {
            if (slot.element != source) {
                if (slot.element != nullptr) g_object_unref(slot.element);
                slot.element = static_cast<AtspiAccessible*>(g_object_ref(source));
            }
            slot.focused = true;
        } else if (slot.element == source) {
            // The loss of an element that is no longer the tracked one comes after the next one's gain.
            slot.focused = false;
        } else if (slot.element == nullptr) {
            focused_.erase(pid);
        }
    }

    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    bool usable_ = false;
    std::map<int32_t, Focus> focused_;
    std::map<std::string, int32_t> pids_;
};

class AtspiAccessibility final : public Accessibility, public WebTree {
  public:
    AtspiAccessibility() : thread_(AtspiThread::shared()) {}

    bool isTrusted(bool prompt) override {
        return onThread([prompt] { return busIsEnabled(prompt); });
    }

    std::optional<AccessibleElement> focusedElement(int32_t pid) override {
        return onThread([this, pid]() -> std::optional<AccessibleElement> {
            if (const auto* focus = thread_->tracked(pid); focus && focus->focused)
                return element(focus->element);
            AtspiAccessible* window = activeFrame(pid);
            if (window == nullptr) return std::nullopt;
            AtspiAccessible* focus = searchFocused(window);
            g_object_unref(window);
            if (focus == nullptr) return std::nullopt;
            auto result = element(focus);
            g_object_unref(focus);
            return result;
        });
    }

    std::optional<AccessibleElement> trackedFocus(int32_t pid) override {
        return onThread([this, pid]() -> std::optional<AccessibleElement> {
            const auto* focus = thread_->tracked(pid);
            if (focus == nullptr || !focus->focused) return std::nullopt;
            return element(focus->element);
        });
    }

    std::optional<bool> hasFocus(const AccessibleElement& of) override {
        return onThread([this, of]() -> std::optional<bool> {
            AtspiAccessible* asked = object(of);
            const auto pid = thread_->pidOf(asked);
            const auto* focus = pid ? thread_->tracked(*pid) : nullptr;
            if (focus != nullptr && focus->focused) return sameObject(focus->element, of);
            // No word from the events (the focus has not moved since we started): the element's state.
            AtspiStateSet* states = atspi_accessible_get_state_set(asked);
            if (states == nullptr) return std::nullopt;
            // A message that timed out gives the same set as an element that is gone: no answer.
            std::optional<bool> focused;
            if (atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT)) {
                focused.reset();
            } else if (atspi_state_set_contains(states, ATSPI_STATE_FOCUSED)) {
                focused = true;
            } else if (atspi_state_set_contains(states, ATSPI_STATE_FOCUSABLE)) {
                focused = false;
            }
            g_object_unref(states);
            return focused;
        });
    }

    std::optional<AccessibleElement> focusedWindow(int32_t pid) override {
        return onThread([pid]() -> std::optional<AccessibleElement> {
            AtspiAccessible* window = activeFrame(pid);
            if (window == nullptr) return std::nullopt;
            auto result = element(window);
            g_object_unref(window);
            return result;
        });
    }

    std::optional<AccessibleElement> windowOf(const AccessibleElement& of) override {
        return onThread([of]() -> std::optional<AccessibleElement> {
            AtspiAccessible* current = static_cast<AtspiAccessible*>(g_object_ref(object(of)));
            for (int depth = 0; current != nullptr && depth < kAncestorLimit; ++depth) {
                const AtspiRole role = atspi_accessible_get_role(current, nullptr);
                if (role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG) {
                    auto result = element(current);
                    g_object_unref(current);
                    return result;
                }
                AtspiAccessible* parent = atspi_accessible_get_parent(current, nullptr);
                g_object_unref(current);
                current = parent;
            }
            if (current != nullptr) g_object_unref(current);
            return std::nullopt;
        });
    }

    std::optional<std::string> attribute(const AccessibleElement& of, AccessibleAttribute which) override {
        return onThread([of, which] { return read(object(of), which); });
    }

    std::optional<std::vector<AccessibleElement>> children(
        const AccessibleElement& of, size_t limit,
        std::optional<std::chrono::steady_clock::time_point> deadline) override {
        return onThread([of, limit, deadline]() -> std::optional<std::vector<AccessibleElement>> {
            GError* error = nullptr;
            const int count = atspi_accessible_get_child_count(object(of), &error);
            if (error != nullptr) {
                g_error_free(error);
                return std::nullopt;
            }
            std::vector<AccessibleElement> list;
            for (int i = 0; i < count && list.size() < limit; ++i) {
                if (deadline && std::chrono::steady_clock::now() >= *deadline) break;
                AtspiAccessible* child = atspi_accessible_get_child_at_index(object(of), i, nullptr);
                if (child == nullptr) continue;
                if (auto made = element(child)) list.push_back(std::move(*made));
                g_object_unref(child);
            }
            return list;
        });
    }

    std::optional<std::string> documentURL(const AccessibleElement& window) override {
        return onThread([window]() -> std::optional<std::string> {
            AtspiAccessible* document =
                search(object(window), kDocumentSearchElements, std::nullopt, [](AtspiAccessible* candidate) {
                    return atspi_accessible_get_role(candidate, nullptr) == ATSPI_ROLE_DOCUMENT_WEB;
                });
            if (document == nullptr) return std::nullopt;
            std::optional<std::string> url;
            if (AtspiDocument* face = atspi_accessible_get_document_iface(document)) {
                // "DocURL", else "URI", the name Chromium gives the address.
                for (const char* name : {"DocURL", "URI"}) {
                    url = take(
                        atspi_document_get_document_attribute_value(face, const_cast<gchar*>(name), nullptr));
                    if (url && !url->empty()) break;
                    url.reset();
                }
                g_object_unref(face);
            }
            g_object_unref(document);
            return url;
        });
    }

    void enable(int timeoutMs) override {
        onThread([timeoutMs] {
            busIsEnabled(true);
            atspi_set_timeout(timeoutMs, timeoutMs);
        });
    }

    std::optional<std::vector<AccessibleElement>> windows(int32_t pid) override {
        return onThread([pid]() -> std::optional<std::vector<AccessibleElement>> {
            AtspiAccessible* desktop = atspi_get_desktop(0);
            if (desktop == nullptr) return std::nullopt;
            std::vector<AccessibleElement> found;
            const int apps = atspi_accessible_get_child_count(desktop, nullptr);
            for (int i = 0; i < apps; ++i) {
                AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
                if (app == nullptr) continue;
                if (static_cast<int32_t>(atspi_accessible_get_process_id(app, nullptr)) == pid) {
                    const int count = atspi_accessible_get_child_count(app, nullptr);
                    for (int w = 0; w < count; ++w) {
                        AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, nullptr);
                        if (window == nullptr) continue;
                        if (auto made = element(window)) found.push_back(std::move(*made));
                        g_object_unref(window);
                    }
                }
                g_object_unref(app);
            }
            g_object_unref(desktop);
            return found;
        });
    }

    std::optional<std::vector<AccessibleElement>> children(const AccessibleElement& of) override {
        return children(of, SIZE_MAX, std::nullopt);
    }

    std::optional<WebRole> role(const AccessibleElement& of) override {
        return onThread([of]() -> std::optional<WebRole> {
            GError* error = nullptr;
            const AtspiRole role = atspi_accessible_get_role(object(of), &error);
            if (error != nullptr) {
                g_error_free(error);
                return std::nullopt;
            }
            if (role == ATSPI_ROLE_FRAME) return WebRole::frame;
            if (role == ATSPI_ROLE_DOCUMENT_WEB) return WebRole::documentWeb;
            return WebRole::other;
        });
    }

    std::optional<std::string> name(const AccessibleElement& of) override {
        return onThread([of]() -> std::optional<std::string> {
            GError* error = nullptr;
            gchar* name = atspi_accessible_get_name(object(of), &error);
            if (error != nullptr) {
                g_error_free(error);
                g_free(name);
                return std::nullopt;
            }
            return take(name);
        });
    }

    std::optional<WebStates> states(const AccessibleElement& of) override {
        return onThread([of]() -> std::optional<WebStates> {
            AtspiStateSet* states = atspi_accessible_get_state_set(object(of));
            if (states == nullptr) return std::nullopt;
            WebStates result{atspi_state_set_contains(states, ATSPI_STATE_SHOWING) != 0,
                             atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT) != 0};
            g_object_unref(states);
            return result;
        });
    }

    std::optional<WindowRect> extents(const AccessibleElement& of, bool relativeToWindow) override {
        return onThread([of, relativeToWindow]() -> std::optional<WindowRect> {
            AtspiComponent* component = atspi_accessible_get_component_iface(object(of));
            if (component == nullptr) return std::nullopt;
            GError* error = nullptr;
            AtspiRect* rect = atspi_component_get_extents(
                component, relativeToWindow ? ATSPI_COORD_TYPE_WINDOW : ATSPI_COORD_TYPE_SCREEN, &error);
            g_object_unref(component);
            std::optional<WindowRect> result;
            if (error != nullptr) {
                g_error_free(error);
            } else if (rect != nullptr) {
                result =
                    WindowRect{double(rect->x), double(rect->y), double(rect->width), double(rect->height)};
            }
            g_free(rect);
            return result;
        });
    }

    std::optional<std::string> documentAttribute(const AccessibleElement& of,
                                                 const std::string& attribute) override {
        return onThread([of, attribute]() -> std::optional<std::string> {
            AtspiDocument* face = atspi_accessible_get_document_iface(object(of));
            if (face == nullptr) return std::nullopt;
            GError* error = nullptr;
            auto value = take(atspi_document_get_document_attribute_value(
                face, const_cast<gchar*>(attribute.c_str()), &error));
            if (error != nullptr) {
                g_error_free(error);
                value.reset();
            }
            g_object_unref(face);
            return value;
        });
    }

  private:
    // Without an accessibility bus every question has the empty answer.
    template <typename Work>
    auto onThread(Work work) -> decltype(work()) {
        if (!thread_->usable()) return decltype(work())();
        return thread_->run(std::move(work));
    }

    static bool sameObject(AtspiAccessible* accessible, const AccessibleElement& element) {
        const AtspiObject* base = ATSPI_OBJECT(accessible);
        return base->app != nullptr && base->app->bus_name != nullptr && base->path != nullptr &&
               element.busName == base->app->bus_name && element.path == base->path;
    }

    static AtspiAccessible* object(const AccessibleElement& element) {
        return static_cast<AtspiAccessible*>(element.handle.get());
    }

    // An element holding its own reference, released on the accessibility thread.
    static std::optional<AccessibleElement> element(AtspiAccessible* accessible) {
        if (accessible == nullptr) return std::nullopt;
        const AtspiObject* base = ATSPI_OBJECT(accessible);
        if (base->app == nullptr || base->app->bus_name == nullptr || base->path == nullptr)
            return std::nullopt;
        GMainContext* context = g_main_context_ref_thread_default();
        g_object_ref(accessible);
        std::shared_ptr<void> handle(accessible, [context](void* object) {
            g_main_context_invoke_full(
                context, G_PRIORITY_LOW,
                [](gpointer data) -> gboolean {
                    g_object_unref(data);
                    return G_SOURCE_REMOVE;
                },
                object, nullptr);
            g_main_context_unref(context);
        });
        return AccessibleElement{base->app->bus_name, base->path, std::move(handle)};
    }

    static std::optional<std::string> take(gchar* text) {
        if (text == nullptr) return std::nullopt;
        std::string value(text);
        g_free(text);
        return value;
    }

    static std::optional<std::string> read(AtspiAccessible* object, AccessibleAttribute which) {
        switch (which) {
            case AccessibleAttribute::role:
                return take(atspi_accessible_get_role_name(object, nullptr));
            case AccessibleAttribute::roleDescription:
                return take(atspi_accessible_get_localized_role_name(object, nullptr));
            case AccessibleAttribute::title:
                return take(atspi_accessible_get_name(object, nullptr));
            case AccessibleAttribute::description:
                return take(atspi_accessible_get_description(object, nullptr));
            case AccessibleAttribute::placeholder: {
                GHashTable* attributes = atspi_accessible_get_attributes(object, nullptr);
                if (attributes == nullptr) return std::nullopt;
                std::optional<std::string> value;
                if (auto* text =
                        static_cast<const char*>(g_hash_table_lookup(attributes, "placeholder-text"))) {
                    value = text;
                }
                g_hash_table_unref(attributes);
                return value;
            }
            case AccessibleAttribute::value:
            case AccessibleAttribute::selectedText:
            case AccessibleAttribute::textBeforeInsertion:
                // A secret never leaves the other application.
                if (atspi_accessible_get_role(object, nullptr) == ATSPI_ROLE_PASSWORD_TEXT)
                    return std::nullopt;
                if (which == AccessibleAttribute::value) return value(object);
                return which == AccessibleAttribute::selectedText ? selection(object)
                                                                  : beforeInsertion(object);
        }
        return std::nullopt;
    }

    static std::optional<std::string> value(AtspiAccessible* object) {
        if (AtspiText* text = atspi_accessible_get_text_iface(object)) {
            GError* error = nullptr;
            const gint count = atspi_text_get_character_count(text, &error);
            std::optional<std::string> whole;
            if (error == nullptr) whole = take(atspi_text_get_text(text, 0, count, &error));
            if (error != nullptr) g_error_free(error);
            g_object_unref(text);
            return whole;
        }
        if (AtspiValue* value = atspi_accessible_get_value_iface(object)) {
            GError* error = nullptr;
            const gdouble current = atspi_value_get_current_value(value, &error);
            g_object_unref(value);
            if (error != nullptr) {
                g_error_free(error);
                return std::nullopt;
            }
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%g", current);
            return std::string(buffer);
        }
        return std::nullopt;
    }

    static std::optional<std::string> selection(AtspiAccessible* object) {
        AtspiText* text = atspi_accessible_get_text_iface(object);
        if (text == nullptr) return std::nullopt;
        std::optional<std::string> selected;
        if (atspi_text_get_n_selections(text, nullptr) > 0) {
            if (AtspiRange* range = atspi_text_get_selection(text, 0, nullptr)) {
                if (range->end_offset > range->start_offset) {
                    selected =
                        take(atspi_text_get_text(text, range->start_offset, range->end_offset, nullptr));
                }
                g_free(range);
            }
        }
        g_object_unref(text);
        return selected;
    }

    static std::optional<std::string> beforeInsertion(AtspiAccessible* object) {
        AtspiText* text = atspi_accessible_get_text_iface(object);
        if (text == nullptr) return std::nullopt;
        GError* error = nullptr;
        gint at = atspi_text_get_caret_offset(text, &error);
        // A paste replaces the selection: what it follows is what comes before the selection.
        if (error == nullptr && atspi_text_get_n_selections(text, nullptr) > 0) {
            if (AtspiRange* range = atspi_text_get_selection(text, 0, nullptr)) {
                if (range->end_offset > range->start_offset) at = range->start_offset;
                g_free(range);
            }
        }
        std::optional<std::string> before;
        if (error == nullptr && at >= 0) {
            before =
                take(atspi_text_get_text(text, std::max(0, at - kTextBeforeInsertionLength), at, &error));
        }
        if (error != nullptr) {
            g_error_free(error);
            before.reset();
        }
        g_object_unref(text);
        return before;
    }

    // The application's window that is active, with a new reference.
    static AtspiAccessible* activeFrame(int32_t pid) {
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (desktop == nullptr) return nullptr;
        AtspiAccessible* frame = nullptr;
        const int apps = atspi_accessible_get_child_count(desktop, nullptr);
        for (int i = 0; i < apps && frame == nullptr; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (app == nullptr) continue;
            if (static_cast<int32_t>(atspi_accessible_get_process_id(app, nullptr)) == pid) {
                const int windows = atspi_accessible_get_child_count(app, nullptr);
                for (int w = 0; w < windows && frame == nullptr; ++w) {
                    AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, nullptr);
                    if (window == nullptr) continue;
                    if (hasState(window, ATSPI_STATE_ACTIVE)) {
                        frame = window;
                    } else {
                        g_object_unref(window);
                    }
                }
            }
            g_object_unref(app);
        }
        g_object_unref(desktop);
        return frame;
    }

    static bool hasState(AtspiAccessible* object, AtspiStateType state) {
        AtspiStateSet* states = atspi_accessible_get_state_set(object);
        if (states == nullptr) return false;
        const bool has = atspi_state_set_contains(states, state);
        g_object_unref(states);
        return has;
    }

    static AtspiAccessible* searchFocused(AtspiAccessible* window) {
        return search(window, kFocusSearchElements, std::chrono::steady_clock::now() + kFocusSearchTime,
                      [](AtspiAccessible* candidate) { return hasState(candidate, ATSPI_STATE_FOCUSED); });
    }

    // Breadth-first search below `root` (itself included); the match has a new reference.
    static AtspiAccessible* search(AtspiAccessible* root, int limit,
                                   std::optional<std::chrono::steady_clock::time_point> deadline,
                                   const std::function<bool(AtspiAccessible*)>& matches) {
        std::deque<AtspiAccessible*> queue{static_cast<AtspiAccessible*>(g_object_ref(root))};
        AtspiAccessible* found = nullptr;
        for (int visited = 0; !queue.empty() && visited < limit; ++visited) {
            if (deadline && std::chrono::steady_clock::now() >= *deadline) break;
            AtspiAccessible* next = queue.front();
            queue.pop_front();
            if (matches(next)) {
                found = next;
                break;
            }
            const int count = atspi_accessible_get_child_count(next, nullptr);
            for (int i = 0; i < count; ++i) {
                if (AtspiAccessible* child = atspi_accessible_get_child_at_index(next, i, nullptr)) {
                    queue.push_back(child);
                }
            }
            g_object_unref(next);
        }
        for (AtspiAccessible* left : queue) g_object_unref(left);
        return found;
    }

    // org.a11y.Status IsEnabled on the session bus's accessibility service.
    static bool busIsEnabled(bool enable) {
        DBusError error;
        dbus_error_init(&error);
        DBusConnection* bus = dbus_bus_get(DBUS_BUS_SESSION, &error);
        if (bus == nullptr) {
            dbus_error_free(&error);
            return false;
        }
        const char* interface = "org.a11y.Status";
        const char* property = "IsEnabled";
        if (enable) {
            DBusMessage* set = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                            "org.freedesktop.DBus.Properties", "Set");
            DBusMessageIter arguments, variant;
            dbus_message_iter_init_append(set, &arguments);
            dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &interface);
            dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &property);
            dbus_message_iter_open_container(&arguments, DBUS_TYPE_VARIANT, "b", &variant);
            dbus_bool_t on = TRUE;
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &on);
            dbus_message_iter_close_container(&arguments, &variant);
            if (DBusMessage* reply =
                    dbus_connection_send_with_reply_and_block(bus, set, kMessageTimeoutMs, &error)) {
                dbus_message_unref(reply);
            }
            dbus_error_free(&error);
            dbus_message_unref(set);
        }
        DBusMessage* get = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                        "org.freedesktop.DBus.Properties", "Get");
        dbus_message_append_args(get, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                 DBUS_TYPE_INVALID);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, get, kMessageTimeoutMs, &error);
        dbus_message_unref(get);
        bool enabled = false;
        if (reply != nullptr) {
            DBusMessageIter iter, variant;
            if (dbus_message_iter_init(reply, &iter) &&
                dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
                dbus_message_iter_recurse(&iter, &variant);
                if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN) {
                    dbus_bool_t value = FALSE;
                    dbus_message_iter_get_basic(&variant, &value);
                    enabled = value;
                }
            }
            dbus_message_unref(reply);
        }
        dbus_error_free(&error);
        dbus_connection_unref(bus);
        return enabled;
    }

    std::shared_ptr<AtspiThread> thread_;
};

}  // namespace

std::unique_ptr<Accessibility> makeAtspiAccessibility() {
    return std::make_unique<AtspiAccessibility>();
}

std::unique_ptr<WebTree> makeAtspiWebTree() {
    return std::make_unique<AtspiAccessibility>();
}

}  // namespace kessa
