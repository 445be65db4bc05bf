#include "Kessa/Platform/X11GlobalKeys.h"

// Qt's headers come before X11's, whose macros (Bool, Status) they cannot stand.
// clang-format off
#include <QSocketNotifier>
#include <QTimer>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
// clang-format on

#include <array>
#include <map>
#include <set>
#include <vector>

#include "Kessa/Platform/HotkeyPause.h"
#include "Kessa/Platform/X11Errors.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Model/KeyPositions.h"

namespace kessa {
namespace {

// The first error code of the requests a checked call makes; earlier requests are answered first so
// their errors are not counted.
template <class Requests>
int checked(Display* display, Requests&& requests) {
    XSync(display, False);
    x11::ErrorTrap trap(display);
    requests();
    return trap.firstError();
}

using Keymap = std::array<char, 32>;
bool isDown(const Keymap& keymap, unsigned keycode) {
    return keycode < 256 && (keymap[keycode / 8] & (1 << (keycode % 8))) != 0;
}

}  // namespace

struct X11GlobalKeys::Connection {
    struct Live {
        unsigned keycode = 0;
        unsigned mask = 0;
        // The mask with Lock, NumLock and both, as grabbed.
        std::vector<unsigned> variants;
        // Refused by the server when last taken, because another client holds it.
        bool heldElsewhere = false;
    };
    // The real modifiers behind NumLock, Alt and Super, read from the keymap.
    struct Masks {
        unsigned numLock = 0;
        unsigned alt = 0;
        unsigned super = 0;
    };

    Display* display = nullptr;
    Window root = 0;
    int xiOpcode = -1;
    bool watching = false;
    bool paused = false;
    // Keys held when a pause ended: their release belongs to what happened during the pause.
    std::set<unsigned> silenced;
    X11GlobalKeys* owner = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;

    std::map<GrabID, Live> grabs;
    GrabID next = 1;
    // Keys whose press was reported and whose release was not yet: a second press is a repeat.
    std::set<unsigned> keysDown;
    std::set<unsigned> grabsDown;
    // The last release reported; a release seen both as grab event and raw event counts once.
    std::pair<unsigned, Time> lastRelease{0, 0};
    Keymap keymap{};
    std::set<unsigned> modifierKeys;
    // The keys of Shift, Control, Alt and Super.
    std::set<unsigned> heldModifierKeys;

    ~Connection() {
        notifier.reset();
        if (display) XCloseDisplay(display);
    }

    Masks masks() const {
        auto mask = [&](KeySym first, KeySym second) {
            unsigned value = XkbKeysymToModifiers(display, first);
            return value ? value : XkbKeysymToModifiers(display, second);
        };
        return {mask(XK_Num_Lock, XK_Num_Lock), mask(XK_Alt_L, XK_Alt_R), mask(XK_Super_L, XK_Super_R)};
    }

    void readModifierKeys() {
        modifierKeys.clear();
        heldModifierKeys.clear();
        const Masks m = masks();
        const unsigned held = ShiftMask | ControlMask | m.alt | m.super;
        XModifierKeymap* map = XGetModifierMapping(display);
        if (!map) return;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                const KeyCode keycode = map->modifiermap[modifier * map->max_keypermod + i];
                if (keycode == 0) continue;
                modifierKeys.insert(keycode);
                if (held & (1u << modifier)) heldModifierKeys.insert(keycode);
            }
        }
        XFreeModifiermap(map);
    }

    // Reads every event the connection holds; callbacks may grab and ungrab meanwhile.
    void drain() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
    }

    void drainSoon() {
        QTimer::singleShot(0, notifier.get(), [this] { drain(); });
    }

    // Sends what is buffered. Xlib reads waiting events while it flushes, and the socket is quiet
    // after that, so the notifier would not fire for them: a press read that way sat in the queue
    // until the next key came, and a held push-to-talk key was then seen pressed and released at once.
    void flush() {
        XFlush(display);
        if (XQLength(display) > 0) drainSoon();
    }

    void handle(XEvent& event) {
        switch (event.type) {
            case KeyPress:
                grabbedKey(event.xkey.keycode, true, event.xkey.state, event.xkey.time);
                return;
            case KeyRelease:
                grabbedKey(event.xkey.keycode, false, event.xkey.state, event.xkey.time);
                return;
            case MappingNotify:
                XRefreshKeyboardMapping(&event.xmapping);
                readModifierKeys();
                return;
            case GenericEvent:
                break;
            default:
                return;
        }
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->extension != xiOpcode || !XGetEventData(display, cookie)) return;
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            keyChanged(static_cast<unsigned>(raw->detail), cookie->evtype == XI_RawKeyPress, raw->time,
                       (raw->flags & XIKeyRepeat) != 0);
        }
        XFreeEventData(display, cookie);
    }

    // Keys the server no longer shows down were released where we could not see it.
    void forgetReleased(std::set<unsigned>& keys, unsigned except) {
        std::erase_if(keys, [&](unsigned key) { return key != except && !isDown(keymap, key); });
    }

    // Events while one of our grabs is active come this way, not as raw events.
    void grabbedKey(unsigned keycode, bool press, unsigned state, Time time) {
        if (paused) return;
        keyChanged(keycode, press, time, false);
        forgetReleased(grabsDown, keycode);
        if (!press) {
            grabsDown.erase(keycode);
            return;
        }
        if (!grabsDown.insert(keycode).second) return;
        const Masks m = masks();
        const unsigned relevant = ShiftMask | ControlMask | m.alt | m.super;
        for (const auto& [id, live] : grabs) {
            if (live.keycode == keycode && live.mask == (state & relevant)) {
                if (owner->onGrabbedPress) owner->onGrabbedPress(id);
                return;
            }
        }
    }

    void keyChanged(unsigned keycode, bool press, Time time, bool repeat) {
        if (paused) return;
        if (silenced.contains(keycode)) {
            if (!press) silenced.erase(keycode);
            return;
        }
        XQueryKeymap(display, keymap.data());
        forgetReleased(keysDown, keycode);
        if (press) {
            if (repeat || !keysDown.insert(keycode).second) return;
        } else {
            if (lastRelease == std::pair{keycode, time}) return;
            lastRelease = {keycode, time};
            keysDown.erase(keycode);
        }
        if (!watching || !owner->onChange) return;
        Change change;
        change.keyCode = virtualKeyCodeOfXKey(keycode);
        change.down = press;
        change.time = static_cast<KeyTime>(time);
        change.isModifier = modifierKeys.contains(keycode);
        for (unsigned key : heldModifierKeys)
            if (key == keycode ? press : isDown(keymap, key)) change.modifiersHeld = true;
        owner->onChange(change);
    }

    static std::vector<unsigned> variants(unsigned mask, unsigned numLock) {
        std::vector<unsigned> all{mask, mask | LockMask};
        if (numLock != 0 && numLock != LockMask) {
            all.push_back(mask | numLock);
            all.push_back(mask | numLock | LockMask);
        }
        return all;
    }

    void grabVariants(const Live& live) {
        for (unsigned mask : live.variants)
            XGrabKey(display, static_cast<int>(live.keycode), mask, root, False, GrabModeAsync,
                     GrabModeAsync);
    }

    void ungrabVariants(const Live& live) {
        for (unsigned mask : live.variants) XUngrabKey(display, static_cast<int>(live.keycode), mask, root);
    }

    // Grabs every variant; on an error releases them again and gives its code (BadAccess when another
    // client holds the combination). Only our own variants are released; another client's stay its own.
    int take(const Live& live) {
        const int error = checked(display, [&] { grabVariants(live); });
        if (error != 0) checked(display, [&] { ungrabVariants(live); });
        return error;
    }
};

std::unique_ptr<X11GlobalKeys> X11GlobalKeys::open() {
    auto x = std::make_unique<Connection>();
    x->display = XOpenDisplay(nullptr);
    if (!x->display) {
        log("Kessa could not open the X display, so its shortcuts are off");
        return nullptr;
    }
    x->root = DefaultRootWindow(x->display);
    int opcode = 0, event = 0, error = 0;
    int major = XkbMajorVersion, minor = XkbMinorVersion;
    XkbQueryExtension(x->display, &opcode, &event, &error, &major, &minor);
    // A held key repeats as presses only, without the releases X would put between them.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(x->display, True, &detectable);
    if (XQueryExtension(x->display, "XInputExtension", &opcode, &event, &error)) {
        major = 2;
        minor = 2;
        if (XIQueryVersion(x->display, &major, &minor) == Success && (major > 2 || minor >= 2))
            x->xiOpcode = opcode;
    }
    if (x->xiOpcode < 0) log("Kessa cannot watch the modifier keys: the X server has no XInput 2.2");
    x->readModifierKeys();
    return std::unique_ptr<X11GlobalKeys>(new X11GlobalKeys(std::move(x)));
}

X11GlobalKeys::X11GlobalKeys(std::unique_ptr<Connection> connection) : x_(std::move(connection)) {
    x_->owner = this;
    x_->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(x_->display), QSocketNotifier::Read);
    QObject::connect(x_->notifier.get(), &QSocketNotifier::activated, [this] { x_->drain(); });
    QObject::connect(&HotkeyPause::shared(), &HotkeyPause::paused, x_->notifier.get(),
                     [this](bool paused) { setPaused(paused); });
    if (HotkeyPause::shared().isPaused()) setPaused(true);
    x_->flush();
}

X11GlobalKeys::~X11GlobalKeys() {
    if (!x_->paused)
        for (const auto& [id, live] : x_->grabs) x_->ungrabVariants(live);
    XFlush(x_->display);
}

bool X11GlobalKeys::hasKey(std::uint16_t keyCode) const {
    return evdevCode(keyCode).has_value();
}

std::optional<GlobalKeys::GrabID> X11GlobalKeys::grab(std::uint16_t keyCode, KeyModifiers modifiers,
                                                      Refusal& refusal) {
    refusal = {};
    const std::optional<std::uint16_t> xKey = xKeyCode(keyCode);
    if (!xKey) {
        refusal.reason = "key code " + std::to_string(keyCode) + " has no key on this keyboard";
        return std::nullopt;
    }
    const Connection::Masks masks = x_->masks();
    Connection::Live live{*xKey, 0, {}};
    if (modifiers.contains(KeyModifiers::shift)) live.mask |= ShiftMask;
    if (modifiers.contains(KeyModifiers::control)) live.mask |= ControlMask;
    if (modifiers.contains(KeyModifiers::option)) live.mask |= masks.alt;
    if (modifiers.contains(KeyModifiers::command)) live.mask |= masks.super;
    if ((modifiers.contains(KeyModifiers::option) && masks.alt == 0) ||
        (modifiers.contains(KeyModifiers::command) && masks.super == 0)) {
        refusal.reason = "the keyboard map has no Alt or Super modifier";
        return std::nullopt;
    }
    for (const auto& [id, other] : x_->grabs) {
        if (other.keycode == live.keycode && other.mask == live.mask) {
            refusal.reason = "the keys are already registered for another shortcut";
            return std::nullopt;
        }
    }
    // Lock and NumLock change the state a grab must match, so each combination is grabbed with them too.
    live.variants = Connection::variants(live.mask, masks.numLock);
    if (x_->paused) {
        // Taken when the pause ends.
        const GrabID id = x_->next++;
        x_->grabs[id] = live;
        return id;
    }
    const int error = x_->take(live);
    if (error != 0) {
        refusal.reason = "X error " + std::to_string(error);
        refusal.heldElsewhere = error == BadAccess;
        x_->drainSoon();
        return std::nullopt;
    }
    const GrabID id = x_->next++;
    x_->grabs[id] = live;
    x_->drainSoon();
    return id;
}

void X11GlobalKeys::ungrab(GrabID grab) {
    auto found = x_->grabs.find(grab);
    if (found == x_->grabs.end()) return;
    if (!x_->paused) x_->ungrabVariants(found->second);
    x_->grabs.erase(found);
    x_->flush();
}

void X11GlobalKeys::setWatching(bool watching) {
    x_->watching = watching;
    if (x_->xiOpcode < 0) return;
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
    if (watching) {
        XISetMask(bits.data(), XI_RawKeyPress);
        XISetMask(bits.data(), XI_RawKeyRelease);
    }
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
    XISelectEvents(x_->display, x_->root, &mask, 1);
    x_->flush();
}

void X11GlobalKeys::setPaused(bool paused) {
    if (paused == x_->paused) return;
    // Events already queued belong to the old state.
    x_->drain();
    if (paused) {
        for (const auto& [id, live] : x_->grabs) x_->ungrabVariants(live);
        x_->paused = true;
        XSync(x_->display, False);
        x_->drain();
        return;
    }
    // A combination another client took meanwhile stays its own; ours comes back where it can.
    std::vector<std::pair<GrabID, bool>> changed;
    for (auto& [id, live] : x_->grabs) {
        const bool held = x_->take(live) == BadAccess;
        if (held != live.heldElsewhere) changed.emplace_back(id, held);
        live.heldElsewhere = held;
    }
    x_->drain();
    x_->paused = false;
    XQueryKeymap(x_->display, x_->keymap.data());
    x_->silenced.clear();
    x_->grabsDown.clear();
    for (unsigned key = 8; key < 256; ++key)
        if (isDown(x_->keymap, key)) {
            x_->silenced.insert(key);
            x_->keysDown.erase(key);
        }
    x_->flush();
    for (const auto& [id, held] : changed) {
        if (x_->grabs.contains(id) && onHeldElsewhere) onHeldElsewhere(id, held);
    }
}

}  // namespace kessa
